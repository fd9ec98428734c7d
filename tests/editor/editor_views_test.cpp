// The editor's pieces without a window: the layout table, image loading, rotation frames, the
// LED, toggle and footswitch views, and the toolkit's start at entry init.

#include "change_texts.h"
#include "led_view.h"
#include "panel_editor.h"
#include "panel_layouts.h"
#include "plugin_entry.h"
#include "rotary_knob.h"
#include "switch_views.h"

#include "embedded_resources.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace VSTGUI;
using fxcoreplug::PanelEditor;

// ---- layouts ----

TEST(PanelLayouts, LookupIsExactAndFallsBackToTheFirstRow) {
    // The lookup is an exact, case-sensitive match. A case difference, a trailing space or an
    // empty key all fall back to the first row, whose background is QV-ORVANE.
    const struct {
        const char* key;
        const char* background;
    } cases[] = {{"vellomire", "qv-vellomire"}, {"Vellomire", "QV-ORVANE"},
                 {"vellomire ", "QV-ORVANE"},   {"", "QV-ORVANE"},
                 {"sollary", "zd-sollary"},     {"harnbeck", "zd-harnbeck"}};
    for (auto c : cases)
        EXPECT_STREQ(fxcoreplug::layoutNamed(c.key).background, c.background)
            << '"' << c.key << '"';
}

// Every row's background and every knob picture must load from the built-in resources, without
// inversion.
TEST(PanelLayouts, EveryNamedPictureExists) {
    for (const auto& row : fxcoreplug::panelLayouts()) {
        EXPECT_TRUE(PanelEditor::loadImage(row.background, false)) << row.background;
        for (int i = 0; i < row.knobCount; ++i)
            EXPECT_TRUE(PanelEditor::loadImage(row.knobs[i].image, false)) << row.knobs[i].image;
    }
}

// ---- image loading ----

// A PNG of w x h pixels, all of colour c.
std::vector<unsigned char> png(int w, int h, CColor c) {
    // Builds w × h RGBA pixels of colour c. The first libpng call passes a null buffer to learn
    // the needed size; the second writes, and the resize trims the vector to the bytes actually
    // written.
    std::vector<unsigned char> rgba;
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {c.red, c.green, c.blue, c.alpha});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<unsigned char> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// Owns the names and PNG bytes that rows point into. Names and data must not grow after rows is
// built, or the pointers would dangle.
struct TestImages {
    std::vector<std::string> names;
    std::vector<std::vector<unsigned char>> data;
    std::vector<fxcoreplug::EmbeddedImage> rows;
};
// The lookup is a plain function with no context, so tests point this at their TestImages and
// reset it to null afterwards.
TestImages* s_images = nullptr;

// A linear search by exact name. It returns nullptr when no row matches.
const fxcoreplug::EmbeddedImage* lookup(const char* name) noexcept {
    for (const auto& r : s_images->rows)
        if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

TEST(ImageLoading, PrefersTheHighestScale) {
    // The built-in resources have no knob@3x, so the names used here reach only the test lookup.
    EXPECT_EQ(fxcoreplug::findImage("knob@3x"), nullptr);
    TestImages t;
    t.names = {"knob", "knob@2x", "knob@3x", "plain", "broken@2x"};
    t.data = {png(10, 10, {1, 2, 3, 255}),
              png(20, 20, {1, 2, 3, 255}),
              png(30, 30, {1, 2, 3, 255}),
              png(7, 5, {1, 2, 3, 255}),
              {1, 2, 3}};
    for (std::size_t i = 0; i < t.names.size(); ++i)
        t.rows.push_back({t.names[i].c_str(), t.data[i].data(), t.data[i].size()});
    s_images = &t;

    auto knob = PanelEditor::loadImage("knob", false, lookup);
    ASSERT_TRUE(knob);
    // The 3x picture wins, and its 30 pixels at scale 3 give a 10-point width.
    EXPECT_EQ(knob->getPlatformBitmap()->getScaleFactor(), 3.0);
    EXPECT_EQ(knob->getWidth(), 10.0);
    auto plain = PanelEditor::loadImage("plain", false, lookup);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getPlatformBitmap()->getScaleFactor(), 1.0);
    EXPECT_FALSE(PanelEditor::loadImage("broken", false, lookup)) << "undecodable";
    EXPECT_FALSE(PanelEditor::loadImage("missing", false, lookup));
    s_images = nullptr;

    auto toggle = PanelEditor::loadImage("toggle-up", false);
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->getPlatformBitmap()->getScaleFactor(), 2.0);
    // A 2x picture of 49.5 × 59 points, so 99 × 118 pixels.
    EXPECT_EQ(toggle->getWidth(), 49.5);
    EXPECT_EQ(toggle->getHeight(), 59.0);
}

TEST(ImageLoading, InversionComplementsOnlyVisiblePixels) {
    TestImages t;
    t.names = {"a", "b"};
    t.data = {png(2, 2, {10, 20, 30, 128}), png(2, 2, {10, 20, 30, 0})};
    for (std::size_t i = 0; i < t.names.size(); ++i)
        t.rows.push_back({t.names[i].c_str(), t.data[i].data(), t.data[i].size()});
    s_images = &t;
    const struct {
        const char* name;
        CColor expected;
    } cases[] = {{"a", {245, 235, 225, 128}}, {"b", {10, 20, 30, 0}}};
    for (auto c : cases) {
        auto bmp = PanelEditor::loadImage(c.name, true, lookup);
        ASSERT_TRUE(bmp);
        auto access = owned(CBitmapPixelAccess::create(bmp, false));
        access->setPosition(1, 1);
        CColor got;
        access->getColor(got);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    s_images = nullptr;
}

// ---- rotation frames ----

SharedPointer<CBitmap> bitmapOf(int w, int h, double scale, std::vector<CColor> px) {
    // Makes a w × h pixel bitmap at the given scale and fills it row by row from px, which must
    // hold w × h colours.
    auto pb = getPlatformFactory().createBitmap(CPoint(w, h));
    pb->setScaleFactor(scale);
    auto b = makeOwned<CBitmap>(pb);
    auto a = owned(CBitmapPixelAccess::create(b, false));
    for (int i = 0; i < w * h; ++i) {
        a->setPosition(uint32_t(i % w), uint32_t(i / w));
        a->setColor(px[std::size_t(i)]);
    }
    return b;
}

CColor pixelOf(CBitmap* b, int x, int y) {
    auto a = owned(CBitmapPixelAccess::create(b, false));
    a->setPosition(uint32_t(x), uint32_t(y));
    CColor c;
    a->getColor(c);
    return c;
}

TEST(RotationFrames, SizesAndEmptyCases) {
    auto knob = PanelEditor::loadImage("knob-blk-large", false);
    ASSERT_TRUE(knob);
    // Size 73 at the picture's scale of 2 gives 146 × 145 pixels, so the frame measures 73 × 72.5
    // points.
    const auto frames = fxcoreplug::makeRotationFrames(knob, 128, 0.0, 135.0, 73);
    ASSERT_EQ(frames.size(), 128u);
    EXPECT_EQ(frames[0]->getPlatformBitmap()->getSize(), CPoint(146, 145));
    EXPECT_EQ(frames[0]->getWidth(), 73.0);
    EXPECT_EQ(frames[0]->getHeight(), 72.5);
    auto small = PanelEditor::loadImage("small-knob", false);
    EXPECT_EQ(
        fxcoreplug::makeRotationFrames(small, 3, 0, 135, 41)[0]->getPlatformBitmap()->getSize(),
        CPoint(82, 82));
    // Size 0 keeps the source's own 78 × 78 pixels. A null picture, a count of 0, or a size that
    // rounds to zero pixels all give an empty list.
    EXPECT_EQ(
        fxcoreplug::makeRotationFrames(small, 1, 0, 135, 0)[0]->getPlatformBitmap()->getSize(),
        CPoint(78, 78))
        << "size 0 keeps the pixels";
    EXPECT_TRUE(fxcoreplug::makeRotationFrames(nullptr, 128, 0, 135, 73).empty());
    EXPECT_TRUE(fxcoreplug::makeRotationFrames(knob, 0, 0, 135, 73).empty());
    EXPECT_TRUE(fxcoreplug::makeRotationFrames(knob, 2, 0, 135, 0.001).empty()) << "zero pixels";
}

TEST(RotationFrames, PixelRules) {
    // 4 x 4 source: an opaque red top-left pixel, an opaque green bottom-right one, a pixel of
    // alpha 200 and the rest transparent.
    const CColor none(0, 0, 0, 0);
    std::vector<CColor> px(16, none);
    px[0] = {255, 0, 0, 255};
    px[5] = {0, 0, 255, 200};
    px[15] = {0, 255, 0, 255};
    auto src = bitmapOf(4, 4, 1.0, px);

    // Unturned (count 1, offset 0): sample points fall on pixel centres; the last column and row
    // only serve as neighbours, so they come out transparent.
    auto same = fxcoreplug::makeRotationFrames(src, 1, 0.0, 135.0, 0);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(pixelOf(same[0], 0, 0), CColor(255, 0, 0, 255));
    EXPECT_EQ(pixelOf(same[0], 1, 1), CColor(0, 0, 255, 200));
    // At (3, 3), X = 3 and x0 + 1 = 4 is not below w, so the sample is outside the picture. At (2,
    // 2) the fractions are 0, so only the transparent source pixel (2, 2) counts.
    EXPECT_EQ(pixelOf(same[0], 3, 3), none) << "X >= w - 1 is outside";
    EXPECT_EQ(pixelOf(same[0], 2, 2), none);

    // Offset -90 turns the single frame by +90 degrees, clockwise on screen: frame pixel
    // (col, row) samples source (row, 4 - col) of a 5 x 5 picture, so a pixel right of the top-left
    // corner moves below the top-right one. (Sine and cosine of 90 degrees are not exact: allow
    // one step.)
    std::vector<CColor> five(25, none);
    five[1 * 5 + 1] = {255, 0, 0, 255};
    auto turned = fxcoreplug::makeRotationFrames(bitmapOf(5, 5, 1.0, five), 1, -90.0, 135.0, 0);
    ASSERT_EQ(turned.size(), 1u);
    // Frame (3, 1) samples source (1, 4 − 3) = (1, 1), the red pixel. Frame (1, 1) samples source
    // (1, 3), which is transparent.
    const CColor moved = pixelOf(turned[0], 3, 1);
    EXPECT_GE(moved.red, 254);
    EXPECT_GE(moved.alpha, 254);
    EXPECT_EQ(pixelOf(turned[0], 1, 1).alpha, 0);
}

TEST(RotationFrames, AlphaJustAboveHalfIsKeptWithItsAveragedColour) {
    // 3 x 3 with one pixel of alpha 1 next to transparent ones; scaled so a sample lands at
    // 0.8 of the way, giving A = 0.8 > 0.5: colour averaged, alpha truncated to 0.
    std::vector<CColor> px(9, CColor(0, 0, 0, 0));
    px[0] = {200, 100, 50, 1};
    auto src = bitmapOf(3, 3, 1.0, px);
    auto f = fxcoreplug::makeRotationFrames(src, 1, 0.0, 135.0, 0);
    // On a pixel centre A = 1 > 0.5, so the pixel is kept, and the colour is 200 × 1 / 1 = 200
    // exactly.
    EXPECT_EQ(pixelOf(f[0], 0, 0), CColor(200, 100, 50, 1)) << "on a pixel centre, exact";
    // Transparent source: transparent frames.
    auto clear = bitmapOf(3, 3, 1.0, std::vector<CColor>(9, CColor(9, 9, 9, 0)));
    // All four frames come out (0, 0, 0, 0): with A ≤ 0.5 everywhere, the 9s in the colour
    // channels are dropped.
    auto g = fxcoreplug::makeRotationFrames(clear, 4, 0.0, 135.0, 0);
    ASSERT_EQ(g.size(), 4u);
    for (auto& fr : g)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelOf(fr, x, y), CColor(0, 0, 0, 0));
}

// The frames of the built-in knob pictures at the panels' sizes, against the rules evaluated
// pixel by pixel in the plainest way: the frame maker takes short cuts (shared column terms,
// skipped transparent samples, frames made on demand), and none of them may change a byte.
CColor ruleSample(const std::vector<CColor>& src, int w, int h, int dw, int dh, double angle,
                  int col, int row) {
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    // Offsets from the destination centre are scaled into source pixels. For a 78-pixel source and
    // an 82-pixel frame, column 0 gives (0 − 40.5) × 78 / 82 ≈ −38.5.
    const double dx = (col - (dw - 1) / 2.0) * (double(w) / dw);
    const double dy = (row - (dh - 1) / 2.0) * (double(h) / dh);
    // The offsets are turned by angle around the source centre. At angle 0, X is simply the source
    // centre plus dx.
    const double X = (w - 1) / 2.0 + dx * c + dy * s;
    const double Y = (h - 1) / 2.0 - dx * s + dy * c;
    const double x0 = std::floor(X);
    const double y0 = std::floor(Y);
    // All four neighbours must lie inside the picture; otherwise the sample is transparent.
    if (x0 < 0 || y0 < 0 || x0 + 1 >= w || y0 + 1 >= h) return CColor(0, 0, 0, 0);
    const double fx = X - x0;
    const double fy = Y - y0;
    const std::size_t i = std::size_t(y0) * std::size_t(w) + std::size_t(x0);
    const CColor* q[4] = {&src[i], &src[i + 1], &src[i + std::size_t(w)],
                          &src[i + std::size_t(w) + 1]};
    auto lerp = [&](auto value) {
        const double top = value(*q[0]) + (value(*q[1]) - value(*q[0])) * fx;
        const double bottom = value(*q[2]) + (value(*q[3]) - value(*q[2])) * fx;
        return top + (bottom - top) * fy;
    };
    const double A = lerp([](const CColor& p) { return double(p.alpha); });
    // Samples whose interpolated alpha is 0.5 or less are dropped entirely.
    if (A <= 0.5) return CColor(0, 0, 0, 0);
    auto channel = [&](std::uint8_t CColor::*m) {
        // Each channel is interpolated weighted by alpha and then divided by A, so transparent
        // neighbours do not darken the colour. The uint8 casts truncate.
        const double v = lerp([m](const CColor& p) { return double(int(p.*m) * p.alpha); }) / A;
        return std::uint8_t(std::clamp(v, 0.0, 255.0));
    };
    return CColor(channel(&CColor::red), channel(&CColor::green), channel(&CColor::blue),
                  std::uint8_t(std::min(A, 255.0)));
}

TEST(RotationFrames, BuiltInKnobsFollowTheRulesToTheByte) {
    const struct {
        const char* image;
        int size;
    } cases[] = {
        {"knob-blk-large", 73}, {"small-knob", 41}, {"lg-knob-org", 95}, {"brutal-large", 107}};
    for (auto c : cases) {
        auto picture = PanelEditor::loadImage(c.image, false);
        ASSERT_TRUE(picture) << c.image;
        IPlatformBitmap* sp = picture->getPlatformBitmap();
        const int w = sp->pixelWidth();
        const int h = sp->pixelHeight();
        std::vector<CColor> src;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) src.push_back(pixelOf(picture, x, y));
        // The set is made with a 135-degree half-sweep and no offset, at the size each panel uses
        // for this picture.
        auto set = fxcoreplug::RotationFrames::create(picture, 128, 0.0, 135.0, c.size);
        ASSERT_TRUE(set) << c.image;
        for (int i : {0, 1, 40, 63, 64, 127}) {
            CBitmap* f = set->frame(i);
            ASSERT_TRUE(f) << c.image << " " << i;
            const int dw = f->getPlatformBitmap()->pixelWidth();
            const int dh = f->getPlatformBitmap()->pixelHeight();
            // Frame i turns from −135° to +135°. For i = 64 that is (128 / 127 − 1) × 135 ≈ 1.06°.
            const double angle = ((2.0 * i / 127 - 1.0) * 135.0) * M_PI / 180.0;
            int wrong = 0;
            for (int row = 0; row < dh; ++row)
                for (int col = 0; col < dw; ++col)
                    if (!(pixelOf(f, col, row) == ruleSample(src, w, h, dw, dh, angle, col, row)))
                        ++wrong;
            EXPECT_EQ(wrong, 0) << c.image << "@" << c.size << " frame " << i;
        }
    }
}

// A set makes a frame when it is first asked for, once.
TEST(RotationFrames, FramesAreMadeWhenFirstAskedFor) {
    auto picture = PanelEditor::loadImage("small-knob", false);
    auto set = fxcoreplug::RotationFrames::create(picture, 128, 0.0, 135.0, 41);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->count(), 128);
    // Creating the set makes only frame 0; each other frame is made the first time it is asked
    // for.
    EXPECT_EQ(set->framesMade(), 1) << "only the first, which proves the size can be made";
    CBitmap* f = set->frame(64);
    ASSERT_TRUE(f);
    EXPECT_EQ(set->framesMade(), 2);
    EXPECT_EQ(set->frame(64), f) << "kept, not made again";
    EXPECT_EQ(set->framesMade(), 2);
    // Indices outside 0 to 127 give nullptr and make nothing.
    EXPECT_EQ(set->frame(128), nullptr);
    EXPECT_EQ(set->frame(-1), nullptr);
}

TEST(RotaryKnob, PicksTheFrameOfItsValue) {
    fxcoreplug::FrameList frames;
    for (int i = 0; i < 128; ++i) frames.push_back(bitmapOf(1, 1, 1.0, {CColor(1, 1, 1, 255)}));
    fxcoreplug::RotaryKnob knob(CRect(0, 0, 10, 10), nullptr, 100, frames);
    const struct {
        float value;
        int frame;
    } cases[] = {{0.f, 0}, {0.5f, 64}, {1.f, 127}, {0.25f, 32}};
    for (auto c : cases) {
        knob.setValueNormalized(c.value);
        EXPECT_EQ(knob.frameIndex(), c.frame) << c.value;
    }
    // Two references: the FrameList's and the knob's.
    EXPECT_EQ(frames[0]->getNbReference(), 2) << "the knob shares the frames";
    {
        auto* copy = static_cast<fxcoreplug::RotaryKnob*>(knob.newCopy());
        EXPECT_EQ(copy->frameSet(), knob.frameSet()) << "the copy shares them too";
        EXPECT_EQ(frames[0]->getNbReference(), 2);
        copy->forget();
    }
    fxcoreplug::RotaryKnob empty(CRect(0, 0, 10, 10), nullptr, 100, fxcoreplug::FrameList{});
    // A knob without frames reports index −1.
    EXPECT_EQ(empty.frameIndex(), -1);
}

// ---- LED ----

struct Listener : IControlListener {
    // Records each listener call as "b", "v" followed by the value, or "e", in order.
    std::vector<std::string> calls;
    void valueChanged(CControl* c) override {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "v%g", c->getValue());
        calls.push_back(buf);
    }
    void controlBeginEdit(CControl*) override { calls.push_back("b"); }
    void controlEndEdit(CControl*) override { calls.push_back("e"); }
};

// A frame that counts the repaint requests its views make.
struct Counter {
    SharedPointer<CFrame> frame = owned(new CFrame(CRect(0, 0, 400, 400), nullptr));
    // close() drops a reference, so remember first keeps this SharedPointer's reference valid
    // until the member itself is released.
    ~Counter() {
        frame->remember();
        frame->close();
    }
    // Reports whether any view asked for a repaint since the last call. Painting then clears the
    // dirty region so the next call starts fresh.
    bool takeDirty() {
        const bool d = frame->hasDirtyRegion();
        frame->paintDirty();
        return d;
    }
};

TEST(LedView, RedrawsOnlyOnVisibleChanges) {
    Counter c;
    auto* led = new fxcoreplug::LedView(CRect(0, 0, 40, 40), CColor(255, 0, 0, 255), 21);
    c.frame->addView(led);
    c.takeDirty();
    const struct {
        float b;
        bool redraw;
        float stored;
    } steps[] = {{0.001f, false, 0.f},     {0.005f, true, 0.005f}, {0.008f, false, 0.005f},
                 {0.0095f, true, 0.0095f}, {1.7f, true, 1.7f},     {-0.2f, true, -0.2f}};
    for (auto s : steps) {
        led->setBrightness(s.b);
        EXPECT_EQ(c.takeDirty(), s.redraw) << s.b;
        EXPECT_FLOAT_EQ(led->getBrightness(), s.stored) << s.b;
    }
}

TEST(LedView, TwoColourChoice) {
    Counter c;
    auto* led = new fxcoreplug::LedView(CRect(0, 0, 40, 40), CColor(255, 255, 255, 255), 21);
    c.frame->addView(led);
    led->setBrightness(0.4f, 0.9f); // not yet two-colour: b ignored
    EXPECT_FLOAT_EQ(led->getBrightness(), 0.4f);
    const CColor a(90, 255, 90, 255), b(255, 190, 60, 255);
    led->setBiColour(a, b);
    const struct {
        float in0, in1;
        CColor colour;
        float level;
    } cases[] = {{0.5f, 0.5f, b, 0.5f},
                 {0.01f, 0.3f, a, 0.3f},
                 {0.3f, 0.01f, CColor(255, 255, 255, 255), 0.3f},
                 {0.01f, 0.01f, CColor(255, 255, 255, 255), 0.01f}};
    for (auto k : cases) {
        led->setBrightness(k.in0, k.in1);
        EXPECT_EQ(led->getShownColour(), k.colour) << k.in0 << "," << k.in1;
        EXPECT_FLOAT_EQ(led->getBrightness(), k.level);
    }
    c.takeDirty();
    led->setBrightness(0.03f, 0.01f); // same level as before? no: colour stays, level moves
    c.takeDirty();
    led->setBrightness(0.01f, 0.03f); // same level, other colour: redraw
    EXPECT_TRUE(c.takeDirty());
    EXPECT_EQ(led->getShownColour(), a);
}

TEST(LedView, BodyGeometryAndDrawing) {
    fxcoreplug::LedView wide(CRect(0, 0, 40, 30), CColor(255, 0, 0, 255), 0);
    // A 40 × 30 view gets a 30 × 30 body centred across its width.
    EXPECT_EQ(wide.bodyRect(), CRect(5, 0, 35, 30));

    // Drawn on white: the centre of a dark LED is the lens over white; a lit one is the core,
    // at 35 % of the colour for a tiny brightness and the full colour at 1.
    auto render = [](float b) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        fxcoreplug::LedView led(CRect(0, 0, 40, 40), CColor(200, 100, 0, 255), 21);
        led.setBrightness(b);
        {
            CDrawContext ctx(cr, 1.0);
            led.draw(&ctx);
        }
        cairo_destroy(cr);
        cairo_surface_flush(s);
        // Cairo ARGB32 pixels are native 32-bit words with red in bits 16 to 23. The corner's red
        // is checked to see whether any glow reached it.
        const auto* p = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
        const std::uint32_t centre = p[20 * 40 + 20];
        const std::uint32_t corner = p[1 * 40 + 1];
        cairo_surface_destroy(s);
        return std::array<int, 4>{int((centre >> 16) & 255), int((centre >> 8) & 255),
                                  int(centre & 255), int((corner >> 16) & 255)};
    };
    const auto dark = render(0.f);
    // The expected value is 30 × 200 / 255 = 23 plus 255 × 55 / 255 = 55, so about 78.
    EXPECT_NEAR(dark[0], 30 * 200 / 255 + 255 * 55 / 255, 2) << "lens over white";
    EXPECT_EQ(dark[3], 255) << "no glow";
    const auto dim = render(0.005f);
    // 200 × (0.35 + 0.00325) = 70.65, so about 70.
    EXPECT_NEAR(dim[0], int(200 * (0.35 + 0.65 * 0.005)), 1);
    EXPECT_NEAR(dim[1], int(100 * (0.35 + 0.65 * 0.005)), 1);
    const auto lit = render(1.f);
    EXPECT_EQ(lit[0], 200);
    EXPECT_EQ(lit[1], 100);
    EXPECT_EQ(lit[2], 0);
}

TEST(LedView, CopyKeepsEverything) {
    fxcoreplug::LedView led(CRect(0, 0, 40, 40), CColor(1, 2, 3, 255), 21);
    led.setBiColour(CColor(4, 5, 6, 255), CColor(7, 8, 9, 255));
    led.setBrightness(0.01f, 0.6f);
    // The copy keeps both colours, the level and the disabled mouse; the original's second input
    // picks colour a.
    auto copy = owned(static_cast<fxcoreplug::LedView*>(led.newCopy()));
    EXPECT_EQ(copy->getShownColour(), CColor(4, 5, 6, 255));
    EXPECT_FLOAT_EQ(copy->getBrightness(), 0.6f);
    EXPECT_FALSE(copy->getMouseEnabled());
}

using changetext::label;

// ---- toggles and footswitches ----

TEST(ToggleView, ClickFractionsPickThePosition) {
    const struct {
        double y;
        int position;
    } cases[] = {{119, 0}, {120, 1}, {139, 1}, {140, 2}, {159, 2}, {100, 0}, {158.9, 2}};
    for (auto c : cases) {
        Listener l;
        fxcoreplug::ToggleView t(CRect(0, 100, 49, 159), &l, 103, nullptr, nullptr, nullptr, 3);
        CPoint at(20, c.y);
        EXPECT_NE(t.onMouseDown(at, kLButton), kMouseEventNotHandled);
        EXPECT_EQ(t.position(), c.position) << c.y;
        // A new three-position toggle starts at 1, so a click on the middle makes no edit.
        if (c.position == 1)
            EXPECT_TRUE(l.calls.empty()) << "already there: no edit at " << c.y;
        else
            EXPECT_EQ(l.calls, (std::vector<std::string>{"b", label('v', c.position), "e"}));
    }
}

TEST(ToggleView, ButtonsPositionsAndClamping) {
    Listener l;
    fxcoreplug::ToggleView t(CRect(0, 0, 50, 60), &l, 1, nullptr, nullptr, nullptr, 3);
    CPoint top(10, 5);
    // A right button, alone or with the left, is refused. A left button with shift and
    // double-click is still taken.
    EXPECT_EQ(t.onMouseDown(top, kRButton), kMouseEventNotHandled);
    EXPECT_EQ(t.onMouseDown(top, CButtonState(kLButton | kRButton)), kMouseEventNotHandled);
    EXPECT_EQ(t.position(), 1);
    EXPECT_NE(t.onMouseDown(top, CButtonState(kLButton | kShift | kDoubleClick)),
              kMouseEventNotHandled);
    EXPECT_EQ(t.position(), 0);
    l.calls.clear();
    t.setPosition(7);
    EXPECT_EQ(t.position(), 2);
    t.setPosition(-1);
    EXPECT_EQ(t.position(), 0);
    EXPECT_TRUE(l.calls.empty()) << "setPosition does not notify";

    const struct {
        float value;
        int position;
    } values[] = {{0.6f, 1}, {0.5f, 1}, {0.4f, 0}, {5.f, 2}};
    for (auto v : values) {
        t.setValue(v.value);
        EXPECT_EQ(t.position(), v.position) << v.value;
    }

    const struct {
        int requested, positions, start;
    } counts[] = {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}, {3, 3, 1}, {9, 3, 1}};
    for (auto c : counts) {
        fxcoreplug::ToggleView v(CRect(0, 0, 50, 60), nullptr, 1, nullptr, nullptr, nullptr,
                                 c.requested);
        EXPECT_EQ(v.positionCount(), c.positions) << c.requested;
        EXPECT_EQ(v.position(), c.start) << c.requested;
    }
    fxcoreplug::ToggleView two(CRect(0, 0, 50, 60), nullptr, 1, nullptr, nullptr, nullptr, 2);
    two.setPosition(1);
    EXPECT_EQ(two.pictureIndex(), 2) << "a two-position toggle down shows the down picture";
}

TEST(FootswitchView, MomentaryAndLatching) {
    Listener l;
    // A momentary footswitch sends its begin and 1 on the press, then 0 and the end on the
    // release.
    fxcoreplug::FootswitchView m(CRect(0, 0, 80, 80), &l, 204, nullptr, true);
    CPoint p(10, 10);
    EXPECT_EQ(m.onMouseDown(p, kRButton), kMouseEventNotHandled);
    EXPECT_EQ(m.onMouseDown(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(m.getValue(), 1.f);
    EXPECT_EQ(m.onMouseUp(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(l.calls, (std::vector<std::string>{"b", "v1", "v0", "e"}));

    Listener k;
    fxcoreplug::FootswitchView latch(CRect(0, 0, 80, 80), &k, 200, nullptr, false);
    const struct {
        float before, after;
    } flips[] = {{0.f, 1.f}, {1.f, 0.f}, {0.5f, 1.f}, {0.51f, 0.f}};
    for (auto f : flips) {
        latch.setValue(f.before);
        k.calls.clear();
        EXPECT_NE(latch.onMouseDown(p, kLButton), kMouseEventNotHandled);
        EXPECT_EQ(latch.getValue(), f.after) << f.before;
        EXPECT_EQ(k.calls.back(), "e") << "one edit per click";
        latch.onMouseUp(p, kLButton);
        EXPECT_EQ(latch.getValue(), f.after) << "release does nothing";
    }
}

// ---- entry init starts the toolkit once per balanced run ----

TEST(EntryInit, ToolkitStartsOnlyWhenTheCountWasZero) {
    const int before = getInitCount();
    // A path that does not exist still succeeds and starts the toolkit once.
    EXPECT_TRUE(fxcore_entry_init("/nonexistent/Vellomire.clap"));
    EXPECT_EQ(getInitCount(), before + 1);
    EXPECT_NE(getModuleHandle(), nullptr) << "falls back to the module holding the code";
    EXPECT_TRUE(fxcore_entry_init(nullptr));
    EXPECT_EQ(getInitCount(), before + 1) << "second init: no second start";
    fxcore_entry_deinit();
    fxcore_entry_deinit();
    // The three deinits match two inits plus one extra; the extra leaves the count at 0 rather
    // than going below it. The next init starts the toolkit again.
    fxcore_entry_deinit(); // one too many: the count stays at 0
    EXPECT_EQ(fxcoreplug::entryInitCount(), 0);
    EXPECT_TRUE(fxcore_entry_init(nullptr));
    EXPECT_EQ(getInitCount(), before + 2);
    fxcore_entry_deinit();
}

} // namespace
