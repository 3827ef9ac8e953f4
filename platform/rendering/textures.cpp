// Textures drawn in code: plain ones, shirt numbers, and those the game adds.
#include <epoxy/gl.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "platform/rendering.h"
#include "platform/ui/font_path.h"
#include "platform/window.h"

namespace endzone {

// Every byte starts at 255, so a new texture is opaque white. The size_t cast widens the product
// before it can overflow int.
Texture::Texture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height * 4, 255) {}

Texture::~Texture() {
  // A GL name belongs to the context that made it. After a change of context the same number may
  // be another texture, so a stale one is left alone.
  if (glId && glContext == GraphicsContext::Serial()) glDeleteTextures(1, &glId);
}

void Texture::SetPixel(int x, int y, Color c) {
  // Points outside the picture are dropped, so callers may draw across its edges.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
  // Clamps, then rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.7 gives 255.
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
    // An inclusive pair and a closing zero. ImGui keeps the pointer until the build, so the array
    // must outlive this call's setup.
    static const ImWchar ranges[] = {0x30, 0x39, 0};
    std::string path = FindUiFontPath();
    ImFontConfig cfg;
    cfg.OversampleH = 1;
    if (!path.empty()) font = atlas.AddFontFromFileTTF(path.c_str(), 96.0f, &cfg, ranges);
    if (!font) {
      cfg.SizePixels = 13.0f;
      font = atlas.AddFontDefault(&cfg);
    }
    // Fonts must be added before the build. The pixels read after it stay the atlas's own memory,
    // one coverage byte a texel.
    atlas.Build();
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  }
};

DigitFont& Digits() {
  static DigitFont f;
  return f;
}

// Draws `text` centred at (cx, cy) with glyphs `height` pixels tall.
Texture::Columns DrawDigits(Texture& t, std::string_view text, float cx, float cy, float height, Color c,
                            bool upsideDown = false) {
  // Starts as an empty range that min and max widen to the columns touched; end is one past the
  // last.
  Texture::Columns drawn{t.width(), 0};
  DigitFont& d = Digits();
  float scale = height / d.font->FontSize;
  float total = 0;
  // Sums the advances first, because centring needs the full width before the first glyph is
  // placed.
  for (char ch : text)
    if (const ImFontGlyph* g = d.font->FindGlyph(ImWchar(ch))) total += g->AdvanceX * scale;
  float x = cx - total * 0.5f;
  float top = cy - height * 0.5f;
  for (char ch : text) {
    const ImFontGlyph* g = d.font->FindGlyph(ImWchar(ch));
    if (!g) continue;
    int gx0 = int(g->X0 * scale + x), gx1 = int(g->X1 * scale + x);
    int gy0 = int(g->Y0 * scale + top), gy1 = int(g->Y1 * scale + top);
    // Each pixel is the mean of the font's texels under it: the glyphs are
    // rasterised large, and picking one texel a pixel would saw their edges.
    const float su = (g->U1 - g->U0) * d.w / float(std::max(1, gx1 - gx0));
    const float sv = (g->V1 - g->V0) * d.h / float(std::max(1, gy1 - gy0));
    for (int py = gy0; py < gy1; ++py)
      for (int px = gx0; px < gx1; ++px) {
        const float u0 = g->U0 * d.w + su * float(px - gx0), v0 = g->V0 * d.h + sv * float(py - gy0);
        // Takes whole texels from the floor of the start to the ceiling of the end. With su = 2.8
        // and a glyph starting at texel 0, the second pixel spans 2.8 to 5.6 and averages texels 2
        // to 5. When enlarging, su is below 1 and the bound sx0 + 1 still keeps one texel, so the
        // division below never meets zero.
        const int sx0 = std::clamp(int(u0), 0, d.w - 1), sx1 = std::clamp(int(std::ceil(u0 + su)), sx0 + 1, d.w);
        const int sy0 = std::clamp(int(v0), 0, d.h - 1), sy1 = std::clamp(int(std::ceil(v0 + sv)), sy0 + 1, d.h);
        int sum = 0;
        for (int sy = sy0; sy < sy1; ++sy)
          for (int sx = sx0; sx < sx1; ++sx) sum += d.pixels[sy * d.w + sx];
        float a = float(sum) / float((sx1 - sx0) * (sy1 - sy0)) / 255.0f;
        // Mirrors rows about cy and leaves columns alone: with cy = 30, row 20 goes to 59 - 20 =
        // 39.
        const int ty = upsideDown ? int(2 * cy) - 1 - py : py;
        if (a <= 0 || px < 0 || ty < 0 || px >= t.width() || ty >= t.height()) continue;
        drawn.first = std::min(drawn.first, px), drawn.end = std::max(drawn.end, px + 1);
        uint8_t* p = &t.pixels()[(size_t(ty) * t.width() + px) * 4];
        // Blends by coverage: white over black at a = 0.5 gives 127. Alpha keeps the larger value,
        // so an opaque ground stays opaque.
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(p[k] + ((&c.r)[k] * 255 - p[k]) * a);
        p[3] = uint8_t(std::max<float>(p[3], a * 255));
      }
    x += g->AdvanceX * scale;
  }
  return drawn.first < drawn.end ? drawn : Texture::Columns{};
}

// Front and back of a shirt: the number at u = 0.75 and u = 0.25.
std::shared_ptr<Texture> MakeNumber(int n) {
  auto t = std::make_shared<Texture>(128, 64);
  t->Fill({0, 0, 0, 1});
  std::string s = std::to_string(n);
  DrawDigits(*t, s, 96, 30, 34, {1, 1, 1, 1});
  DrawDigits(*t, s, 32, 30, 34, {1, 1, 1, 1});
  // A body's v runs up and its u around to the left, so the shirt reads the
  // picture turned half round.
  auto& px = t->pixels();
  const size_t count = px.size() / 4;
  // Swapping each pixel with its opposite from the end is a half turn: (0, 0) trades with (127,
  // 63). The loop stops halfway, since going on would swap everything back.
  for (size_t i = 0; i < count / 2; ++i)
    for (size_t k = 0; k < 4; ++k) std::swap(px[i * 4 + k], px[(count - 1 - i) * 4 + k]);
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
  } else if (name.rfind("number_", 0) == 0) {
    std::string digits(name.substr(7));
    // Two digits at most keep stoi in range. "number_07" is accepted and draws 7.
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
      return nullptr;
    t = MakeNumber(std::stoi(digits));
  } else {
    return nullptr;
  }
  t->name_ = std::string(name);
  return t;
}

namespace {
// Built on first use, so AddBuiltIn works even from another file's static initialiser.
std::map<std::string, std::function<std::shared_ptr<Texture>()>, std::less<>>& TextureRecipes() {
  static std::map<std::string, std::function<std::shared_ptr<Texture>()>, std::less<>> recipes;
  return recipes;
}
}  // namespace

void Texture::AddBuiltIn(std::string name, std::function<std::shared_ptr<Texture>()> make) {
  // A later recipe replaces an earlier one of the same name, but a texture Find has already cached
  // stays in use.
  TextureRecipes().insert_or_assign(std::move(name), std::move(make));
}

Texture::Columns Texture::DrawDigits(std::string_view digits, float cx, float cy, float height, Color c,
                                     bool upsideDown) {
  // The namespace must be spelled out: the bare name would find this method and call it again
  // without end.
  return endzone::DrawDigits(*this, digits, cx, cy, height, c, upsideDown);
}

std::vector<std::string> Texture::BuiltInNames() {
  std::vector<std::string> names = {"white", "grid", "number_N (N from 0 to 99)"};
  for (const auto& [name, make] : TextureRecipes()) names.push_back(name);
  return names;
}

std::shared_ptr<Texture> Texture::Find(std::string_view name) {
  static std::map<std::string, std::shared_ptr<Texture>, std::less<>> cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  // Plain names and numbers win over recipes, so a recipe called "white" is not reached.
  auto t = MakeNamedTexture(name);
  if (!t)
    if (auto it = TextureRecipes().find(name); it != TextureRecipes().end() && (t = it->second()))
      t->name_ = std::string(name);
  // Callers share one cached texture per name. Failures are not cached, so a name added later can
  // still be found.
  if (t) cache.emplace(std::string(name), t);
  return t;
}

}  // namespace endzone
