// Textures drawn in code: the field, the crowd, the ball, shirt numbers.
#include <epoxy/gl.h>
#include <imgui.h>

#include <cmath>
#include <map>

#include "platform/rendering.h"
#include "platform/ui/font_path.h"
#include "platform/window/gl_context.h"

namespace endzone {

Texture::Texture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height * 4, 255) {}

Texture::~Texture() {
  if (glId && glContext == GraphicsContext::Serial()) glDeleteTextures(1, &glId);
}

void Texture::SetPixel(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
  p[0] = uint8_t(Mathf::Clamp01(c.r) * 255 + 0.5f);
  p[1] = uint8_t(Mathf::Clamp01(c.g) * 255 + 0.5f);
  p[2] = uint8_t(Mathf::Clamp01(c.b) * 255 + 0.5f);
  p[3] = uint8_t(Mathf::Clamp01(c.a) * 255 + 0.5f);
}

void Texture::Fill(Color c) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) SetPixel(x, y, c);
}

namespace {

// Digits rasterised once from the UI font (or ImGui's own when it is missing).
struct DigitFont {
  ImFontAtlas atlas;
  ImFont* font = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  DigitFont() {
    static const ImWchar ranges[] = {0x30, 0x39, 0};
    std::string path = FindUiFontPath();
    ImFontConfig cfg;
    cfg.OversampleH = 1;
    if (!path.empty()) font = atlas.AddFontFromFileTTF(path.c_str(), 96.0f, &cfg, ranges);
    if (!font) {
      cfg.SizePixels = 13.0f;
      font = atlas.AddFontDefault(&cfg);
    }
    atlas.Build();
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  }
};

DigitFont& Digits() {
  static DigitFont f;
  return f;
}

// Draws `text` centred at (cx, cy) with glyphs `height` pixels tall.
void DrawDigits(Texture& t, const std::string& text, float cx, float cy, float height, Color c) {
  DigitFont& d = Digits();
  float scale = height / d.font->FontSize;
  float total = 0;
  for (char ch : text)
    if (const ImFontGlyph* g = d.font->FindGlyph(ImWchar(ch))) total += g->AdvanceX * scale;
  float x = cx - total * 0.5f;
  float top = cy - height * 0.5f;
  for (char ch : text) {
    const ImFontGlyph* g = d.font->FindGlyph(ImWchar(ch));
    if (!g) continue;
    int gx0 = int(g->X0 * scale + x), gx1 = int(g->X1 * scale + x);
    int gy0 = int(g->Y0 * scale + top), gy1 = int(g->Y1 * scale + top);
    for (int py = gy0; py < gy1; ++py)
      for (int px = gx0; px < gx1; ++px) {
        float u = g->U0 + (g->U1 - g->U0) * ((px - gx0 + 0.5f) / float(std::max(1, gx1 - gx0)));
        float v = g->V0 + (g->V1 - g->V0) * ((py - gy0 + 0.5f) / float(std::max(1, gy1 - gy0)));
        int sx = std::clamp(int(u * d.w), 0, d.w - 1), sy = std::clamp(int(v * d.h), 0, d.h - 1);
        float a = d.pixels[sy * d.w + sx] / 255.0f;
        if (a <= 0 || px < 0 || py < 0 || px >= t.width() || py >= t.height()) continue;
        uint8_t* p = &t.pixels()[(size_t(py) * t.width() + px) * 4];
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(p[k] + ((&c.r)[k] * 255 - p[k]) * a);
        p[3] = uint8_t(std::max<float>(p[3], a * 255));
      }
    x += g->AdvanceX * scale;
  }
}

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// The field along v: 10 yards of end zone, 100 of play, 10 of end zone.
std::shared_ptr<Texture> MakeField() {
  const int W = 256, H = 1024;
  auto t = std::make_shared<Texture>(W, H);
  const Color grassA{0.23f, 0.52f, 0.20f, 1}, grassB{0.27f, 0.58f, 0.23f, 1};
  const Color endA{0.12f, 0.22f, 0.55f, 1}, endB{0.62f, 0.12f, 0.12f, 1};
  const Color line{0.95f, 0.95f, 0.95f, 1};
  const float perYard = H / 120.0f;
  for (int y = 0; y < H; ++y) {
    float yard = y / perYard;
    for (int x = 0; x < W; ++x) {
      Color c = int(yard / 5) % 2 ? grassA : grassB;
      if (yard < 10) c = ((x + y) / 12) % 2 ? endA : endA * 0.9f;
      if (yard >= 110) c = ((x + y) / 12) % 2 ? endB : endB * 0.9f;
      c.a = 1;
      float noise = (Hash(uint32_t(y * W + x)) % 1000) / 1000.0f * 0.05f - 0.025f;
      c = {c.r + noise, c.g + noise, c.b + noise, 1};
      t->SetPixel(x, y, c);
    }
  }
  for (int k = 0; k <= 20; ++k) {  // a line every 5 yards, thicker at goal lines
    int y = int((10 + k * 5) * perYard);
    int thick = (k == 0 || k == 20) ? 3 : 2;
    for (int dy = -thick / 2; dy <= thick / 2; ++dy)
      for (int x = 8; x < W - 8; ++x) t->SetPixel(x, y + dy, line);
  }
  for (int y = 0; y < H; ++y)  // sidelines and hash marks
    for (int d = 0; d < 3; ++d) {
      t->SetPixel(8 + d, y, line);
      t->SetPixel(W - 9 - d, y, line);
    }
  for (int yard = 11; yard < 110; ++yard) {
    int y = int(yard * perYard);
    for (int x : {96, 97, 158, 159}) t->SetPixel(x, y, line);
  }
  for (int k = 1; k <= 9; ++k) {  // 10 20 30 40 50 40 30 20 10
    int num = (k <= 5 ? k : 10 - k) * 10;
    float y = (10 + k * 10) * perYard;
    DrawDigits(*t, std::to_string(num), 40, y, 22, line);
    DrawDigits(*t, std::to_string(num), W - 40, y, 22, line);
  }
  return t;
}

// Seat rows with people in many colours; tiles along u.
std::shared_ptr<Texture> MakeCrowd() {
  const int W = 128, H = 64;
  auto t = std::make_shared<Texture>(W, H);
  t->Fill({0.22f, 0.22f, 0.26f, 1});
  static const Color shirts[] = {{0.85f, 0.15f, 0.15f, 1}, {0.15f, 0.3f, 0.8f, 1}, {0.95f, 0.95f, 0.95f, 1},
                                 {0.95f, 0.8f, 0.2f, 1},   {0.2f, 0.6f, 0.3f, 1},  {0.6f, 0.3f, 0.7f, 1}};
  static const Color skins[] = {{0.96f, 0.8f, 0.65f, 1}, {0.75f, 0.55f, 0.4f, 1}, {0.45f, 0.3f, 0.2f, 1}};
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 16; ++col) {
      uint32_t h = Hash(uint32_t(row * 977 + col * 131));
      if (h % 7 == 0) continue;  // an empty seat
      int x0 = col * 8 + 1, y0 = row * 8;
      Color shirt = shirts[h % 6], skin = skins[(h / 7) % 3];
      for (int y = 0; y < 3; ++y)
        for (int x = 2; x < 5; ++x) t->SetPixel(x0 + x, y0 + 1 + y, skin);
      for (int y = 3; y < 7; ++y)
        for (int x = 1; x < 6; ++x) t->SetPixel(x0 + x, y0 + 1 + y, shirt);
    }
  return t;
}

std::shared_ptr<Texture> MakeBall() {
  const int W = 64, H = 32;
  auto t = std::make_shared<Texture>(W, H);
  t->Fill({0.50f, 0.24f, 0.10f, 1});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float v = y / float(H);
      bool stripe = (v > 0.14f && v < 0.19f) || (v > 0.81f && v < 0.86f);
      bool lace = x > 28 && x < 36 && v > 0.35f && v < 0.65f && (y % 3 == 0 || (x > 31 && x < 33));
      if (stripe || lace) t->SetPixel(x, y, {0.95f, 0.93f, 0.9f, 1});
    }
  return t;
}

// Front and back of a shirt: the number at u = 0.75 and u = 0.25.
std::shared_ptr<Texture> MakeNumber(int n) {
  auto t = std::make_shared<Texture>(128, 64);
  t->Fill({0, 0, 0, 1});
  std::string s = std::to_string(n);
  DrawDigits(*t, s, 96, 30, 34, {1, 1, 1, 1});
  DrawDigits(*t, s, 32, 30, 34, {1, 1, 1, 1});
  return t;
}

}  // namespace

std::shared_ptr<Texture> MakeNamedTexture(std::string_view name) {
  std::shared_ptr<Texture> t;
  if (name == "white") {
    t = std::make_shared<Texture>(4, 4);
  } else if (name == "grid") {
    t = std::make_shared<Texture>(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        t->SetPixel(x, y, ((x / 8 + y / 8) % 2) ? Color{0.8f, 0.8f, 0.8f, 1} : Color::white());
  } else if (name == "field") {
    t = MakeField();
  } else if (name == "crowd") {
    t = MakeCrowd();
  } else if (name == "ball") {
    t = MakeBall();
  } else if (name.rfind("number_", 0) == 0) {
    std::string digits(name.substr(7));
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
      return nullptr;
    t = MakeNumber(std::stoi(digits));
  } else {
    return nullptr;
  }
  t->name_ = std::string(name);
  return t;
}

std::vector<std::string> Texture::BuiltInNames() {
  return {"white", "grid", "field", "crowd", "ball", "number_N (N from 0 to 99)"};
}

std::shared_ptr<Texture> Texture::Find(std::string_view name) {
  static std::map<std::string, std::shared_ptr<Texture>, std::less<>> cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  auto t = MakeNamedTexture(name);
  if (t) cache.emplace(std::string(name), t);
  return t;
}

}  // namespace endzone
