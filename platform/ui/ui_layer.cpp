/*
 * Draws the game's canvases and the debug panels through a single ImGui context. Init creates the
 * context, bakes the fonts and starts the backends; Draw then opens an ImGui frame, walks the
 * active canvases into the background draw list, adds the panels and hands the finished lists to
 * CanvasDraw. Layout uses a bottom-left origin, and State::P flips it with the screen height that
 * Draw stores before walking. Text measuring keeps a separate font atlas with the same sizes and
 * settings, so it works without a context.
 */
#include "platform/ui/ui_layer.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cmath>

#include "platform/ads.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "platform/ui/canvas_draw.h"
#include "platform/ui/font_path.h"
#include "platform/window.h"

namespace endzone {

namespace {
// Large text stays crisp: each size is drawn from the nearest baked size.
constexpr float kFontSizes[] = {16, 24, 36, 54, 80, 120};

// The size a text is drawn from: the nearest baked size at or above it.
size_t BakedIndexFor(float px) {
  // The 5% slack lets a slightly smaller font be enlarged: 25 px needs 23.75 and takes 24, while
  // 26 px needs 24.7 and takes 36. Beyond about 126 px nothing qualifies and the largest size is
  // stretched.
  for (size_t i = 0; i < std::size(kFontSizes); ++i)
    if (kFontSizes[i] >= px * 0.95f) return i;
  return std::size(kFontSizes) - 1;
}

// The canvas's fonts once more, outside any ImGui context, so layout can
// measure text headless and before the first frame is drawn.
struct MeasuringFonts {
  ImFontAtlas atlas;
  ImFont* fonts[std::size(kFontSizes)] = {};
  MeasuringFonts() {
    const std::string path = FindUiFontPath();
    for (size_t i = 0; i < std::size(kFontSizes); ++i) {
      ImFontConfig cfg;
      // The font settings, sizes and fallback must match those in UiLayer::Init, or measured
      // widths would differ from the drawn ones.
      cfg.OversampleH = 1;
      cfg.OversampleV = 1;
      fonts[i] = path.empty() ? nullptr : atlas.AddFontFromFileTTF(path.c_str(), kFontSizes[i], &cfg);
      if (!fonts[i]) {
        cfg.SizePixels = kFontSizes[i];
        fonts[i] = atlas.AddFontDefault(&cfg);
      }
    }
    // Fills in the glyph data that CalcTextSizeA reads; no GL is needed for it.
    atlas.Build();
  }
};

ImU32 ToImColor(Color c) {
  // IM_COL32 packs the channels by shifting, so a value outside 0..255 would spill into its
  // neighbours. The cast truncates: 0.5 becomes 127.
  return IM_COL32(int(Mathf::Clamp01(c.r) * 255), int(Mathf::Clamp01(c.g) * 255), int(Mathf::Clamp01(c.b) * 255),
                  int(Mathf::Clamp01(c.a) * 255));
}
}  // namespace

struct UiLayer::State {
  ImGuiContext* imgui = nullptr;
  bool glfw = false;
  ImFont* fonts[std::size(kFontSizes)] = {};
  std::vector<Canvas*> canvases;
  float screenH = 0;
  CanvasDraw draw;

  // Undoes Init in reverse order, with the ImGui context last because the backends keep their data
  // in it. The GL parts are released only while a GraphicsContext is current.
  ~State() {
    if (!imgui) return;
    ImGui::SetCurrentContext(imgui);
    if (GraphicsContext::Current()) {
      draw.Shutdown();
      ImGui_ImplOpenGL3_Shutdown();
    }
    if (glfw) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(imgui);
  }

  ImFont* FontFor(float px) const { return fonts[BakedIndexFor(px)]; }

  ImVec2 P(float x, float y) const { return {x, screenH - y}; }  // bottom-left to ImGui's top-left

  void DrawImage(ImDrawList* dl, const Image& img, const ScreenRect& r, float shade) {
    Color c = img.color;
    if (c.a <= 0) return;
    ImU32 col = ToImColor({c.r * shade, c.g * shade, c.b * shade, c.a});
    float fill = img.fillAmount;
    if (img.fillMethod == FillMethod::Radial360) {
      if (fill <= 0) return;
      Vector2 c = r.center();
      float rad = std::min(r.width, r.height) * 0.5f;
      // Angles grow clockwise because ImGui's y points down. A fill of 0.25 runs from the top to
      // the right-hand side.
      float a0 = -Mathf::PI * 0.5f;  // from the top, clockwise
      dl->PathLineTo(P(c.x, c.y));
      dl->PathArcTo(P(c.x, c.y), rad, a0, a0 + fill * 2 * Mathf::PI, 48);
      dl->PathFillConvex(col);
      return;
    }
    ScreenRect f = r;
    // The left edge stays put here, and the bottom edge for a vertical fill: a bar 200 wide at
    // 0.25 keeps its left 50.
    if (img.fillMethod == FillMethod::Horizontal) f.width *= fill;
    if (img.fillMethod == FillMethod::Vertical) f.height *= fill;
    if (f.width <= 0 || f.height <= 0) return;  // an empty bar draws nothing
    ImVec2 a = P(f.x, f.y + f.height), b = P(f.x + f.width, f.y);
    switch (img.shape) {
      case ImageShape::Circle:
        dl->AddCircleFilled(P(f.x + f.width * 0.5f, f.y + f.height * 0.5f), std::min(f.width, f.height) * 0.5f, col,
                            40);
        break;
      case ImageShape::Arrow: {
        // The arrow points up: its head takes the top 55% of the height, and the stem below is 40%
        // of the width.
        float mid = f.x + f.width * 0.5f, neck = f.y + f.height * 0.45f, stem = f.width * 0.2f;
        dl->AddTriangleFilled(P(mid, f.y + f.height), P(f.x + f.width, neck), P(f.x, neck), col);
        dl->AddRectFilled(P(mid - stem, neck), P(mid + stem, f.y), col);
        break;
      }
      case ImageShape::Rounded: {
        Canvas* cv = img.GetComponent<RectTransform>() ? img.GetComponent<RectTransform>()->canvas() : nullptr;
        // Rounding is in canvas units, so it is scaled to pixels, then capped at half the shorter
        // side.
        float rr = img.rounding * (cv ? cv->scaleFactor() : 1.0f);
        dl->AddRectFilled(a, b, col, std::min(rr, std::min(f.width, f.height) * 0.5f));
        break;
      }
      default:
        dl->AddRectFilled(a, b, col);
    }
  }

  // The keyboard's and gamepad's selection: a ring just outside the control,
  // or just inside the screen's edge for one that fills the screen.
  void DrawSelection(ImDrawList* dl, const Image& img, const ScreenRect& r, float scale) {
    const float gap = 4.0f * scale, width = 5.0f * scale;
    // AddRect centres its stroke on the path, so half the width is added to keep the gap clear. At
    // scale 1 the path lies 6.5 px out and the stroke's inner edge 4 px out.
    const float o = gap + width * 0.5f;
    const float w = float(Screen::width()), h = float(Screen::height());
    const float x0 = std::max(r.x - o, width * 0.5f), y0 = std::max(r.y - o, width * 0.5f);
    const float x1 = std::min(r.x + r.width + o, w - width * 0.5f), y1 = std::min(r.y + r.height + o, h - width * 0.5f);
    const float rounding = (img.shape == ImageShape::Rounded ? img.rounding * scale : 0.0f) + o;
    dl->AddRect(P(x0, y1), P(x1, y0), ToImColor({1, 1, 1, 0.95f}),
                std::min(rounding, std::min(x1 - x0, y1 - y0) * 0.5f), 0, width);
  }

  void DrawText(ImDrawList* dl, const Text& t, const ScreenRect& r, float scale) {
    if (t.text.empty() || t.color.a <= 0) return;
    float px = t.fontSize * scale;
    ImFont* font = FontFor(px);
    const char* begin = t.text.data();
    const char* end = begin + t.text.size();
    ImVec2 size = font->CalcTextSizeA(px, FLT_MAX, 0, begin, end);
    // The value is read as a 3 by 3 grid: a % 3 picks left, centre or right, and a / 3 picks top,
    // middle or bottom. So 5 means right and middle.
    int a = int(t.alignment);
    float x = r.x + (a % 3 == 0 ? 0 : a % 3 == 1 ? (r.width - size.x) * 0.5f : r.width - size.x);
    float top = r.y + r.height - (a / 3 == 0 ? 0 : a / 3 == 1 ? (r.height - size.y) * 0.5f : r.height - size.y);
    ImVec2 at = P(x, top);
    if (t.shadow) {
      Color sc{0, 0, 0, t.color.a * 0.45f};
      // The shadow is offset by 5% of the text size but at least one pixel, and is added first so
      // that the text covers it.
      float o = std::max(1.0f, px * 0.05f);
      dl->AddText(font, px, {at.x + o, at.y + o}, ToImColor(sc), begin, end);
    }
    dl->AddText(font, px, at, ToImColor(t.color), begin, end);
  }

  // Draws the parent before its children, so children land on top. An inactive object hides its
  // whole subtree; one without a RectTransform draws nothing itself, but its children are still
  // visited.
  void Walk(ImDrawList* dl, Transform* tr, float scale) {
    GameObject* go = tr->gameObject();
    if (!go->activeInHierarchy()) return;
    if (RectTransform* rt = go->GetComponent<RectTransform>()) {
      ScreenRect r = rt->screenRect();
      // Marks where this object's vertices begin. The rotation below runs before the children are
      // walked, so it turns this object's own image, ring and text and leaves theirs alone.
      int first = dl->VtxBuffer.Size;
      if (Image* img = go->GetComponent<Image>(); img && img->enabled()) {
        Button* b = go->GetComponent<Button>();
        DrawImage(dl, *img, r, b && b->pressed() ? 0.75f : 1.0f);  // a pressed button darkens
        if (const Component* c = UI::selectedPopupControl(); c && c->gameObject() == go)
          DrawSelection(dl, *img, r, scale);
      }
      if (Text* t = go->GetComponent<Text>(); t && t->enabled()) DrawText(dl, *t, r, scale);
      if (std::fabs(rt->rotation) > 1e-3f) {  // turn what this object drew about its pivot
        Vector2 pv = rt->screenPivot();
        ImVec2 c = P(pv.x, pv.y);
        float a = -rt->rotation * Mathf::Deg2Rad;  // y is flipped on screen
        float cs = std::cos(a), sn = std::sin(a);
        for (int i = first; i < dl->VtxBuffer.Size; ++i) {
          ImVec2& p = dl->VtxBuffer[i].pos;
          float dx = p.x - c.x, dy = p.y - c.y;
          p = {c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs};
        }
      }
    }
    for (int i = 0; i < tr->childCount(); ++i) Walk(dl, tr->GetChild(i), scale);
  }
};

UiLayer::UiLayer() = default;
UiLayer::~UiLayer() = default;

bool UiLayer::Init(GraphicsContext* ctx) {
  s_ = std::make_unique<State>();
  s_->imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(s_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  std::string path = FindUiFontPath();
  if (path.empty()) Debug::LogWarning("UI: no DejaVu font found; using ImGui's built-in font");
  for (size_t i = 0; i < std::size(kFontSizes); ++i) {
    ImFontConfig cfg;
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    ImFont* f = path.empty() ? nullptr : io.Fonts->AddFontFromFileTTF(path.c_str(), kFontSizes[i], &cfg);
    if (!f) {
      cfg.SizePixels = kFontSizes[i];
      f = io.Fonts->AddFontDefault(&cfg);
    }
    // Kept in the order of kFontSizes, since FontFor uses the index from BakedIndexFor.
    s_->fonts[i] = f;
  }
  io.FontDefault = s_->fonts[0];
  // An off-screen context has no window, so glfw stays false, and Draw and the destructor skip
  // that backend.
  if (ctx->window()) s_->glfw = ImGui_ImplGlfw_InitForOpenGL(ctx->window(), true);
    // The backend makes the font atlas's texture; the lists are drawn here.
#ifdef __EMSCRIPTEN__
  return ImGui_ImplOpenGL3_Init("#version 300 es") && s_->draw.Init();
#else
  return ImGui_ImplOpenGL3_Init("#version 330") && s_->draw.Init();
#endif
}

float UI::TextWidth(std::string_view text, float px) {
  if (text.empty() || px <= 0) return 0;
  // Built on the first real measurement and kept for the rest of the run, so the font file is not
  // loaded again on later calls.
  static MeasuringFonts m;
  return m.fonts[BakedIndexFor(px)]->CalcTextSizeA(px, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

bool UI::PointerOverPanel() {
  // The publisher's screens cover everything, drawn or not: a headless
  // replay's click must not reach what lies under one either.
  if (AdsOverlay::Current()) return true;
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // GetIO needs a context, so the null check comes first; without one, no panel can hold the
  // mouse.
  return ctx && ImGui::GetIO().WantCaptureMouse;
}

void UiLayer::Draw(float dt) {
  if (!s_ || !s_->imgui) return;
  ImGui::SetCurrentContext(s_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  ImGui_ImplOpenGL3_NewFrame();
  if (s_->glfw) ImGui_ImplGlfw_NewFrame();
  // Set after the GLFW backend's new frame, which writes its own display size, scale and time
  // step. A scale of 1 makes ImGui units equal framebuffer pixels, as CanvasDraw's scissor
  // expects.
  io.DisplaySize = ImVec2(float(Screen::width()), float(Screen::height()));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  // ImGui needs a positive time step, so a dt of zero, as in a paused game, becomes 1/60.
  io.DeltaTime = dt > 0 ? dt : 1.0f / 60.0f;
  ImGui::NewFrame();
  s_->screenH = float(Screen::height());
  // The background list is rendered beneath ImGui's windows, so panels appear over the canvases.
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  SortedCanvases(s_->canvases);
  for (Canvas* c : s_->canvases)
    if (c->isActiveAndEnabled()) s_->Walk(dl, c->transform(), c->scaleFactor());
  UI::DrawPanels();
  ImGui::Render();
  s_->draw.Draw(*ImGui::GetDrawData());
}

}  // namespace endzone
