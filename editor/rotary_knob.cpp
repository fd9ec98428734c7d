#include "rotary_knob.h"

#include <algorithm>
#include <cmath>

namespace fxcoreplug {

using namespace VSTGUI;

SharedPointer<RotationFrames> RotationFrames::create(CBitmap* source, int count, double offset,
                                                     double sweep, double size) {
    if (!source || count <= 0) return nullptr;
    IPlatformBitmap* sp = source->getPlatformBitmap();
    if (!sp) return nullptr;
    const int w = int(sp->getSize().x);
    const int h = int(sp->getSize().y);
    if (w <= 0 || h <= 0) return nullptr;

    const double sf = sp->getScaleFactor() > 0 ? sp->getScaleFactor() : 1.0;
    int dw = w;
    int dh = h;
    if (size > 0) {
        const double k = size / (std::max(w, h) / sf);
        dw = int(std::lround(w * k));
        dh = int(std::lround(h * k));
    }
    if (dw <= 0 || dh <= 0) return nullptr;

    auto set = owned(new RotationFrames());
    set->w = w;
    set->h = h;
    set->dw = dw;
    set->dh = dh;
    set->scaleFactor = sf;
    set->offset = offset;
    set->sweep = sweep;
    set->src.resize(std::size_t(w) * std::size_t(h));
    const std::uint8_t* p = sp->pixels();
    for (Weighted& q : set->src) {
        const std::int32_t a = p[3];
        q = {p[0] * a, p[1] * a, p[2] * a, a};
        p += 4;
    }
    set->frames.resize(std::size_t(count));
    // A set whose first copy cannot be made (a size the toolkit refuses) has none at all.
    if (!set->frame(0)) return nullptr;
    return set;
}

RotationFrames::RotationFrames(FrameList list) : frames(std::move(list)) {
    made = int(std::count_if(frames.begin(), frames.end(), [](const auto& f) { return bool(f); }));
}

CBitmap* RotationFrames::frame(int i) {
    if (i < 0 || i >= count()) return nullptr;
    SharedPointer<CBitmap>& f = frames[std::size_t(i)];
    if (!f && !src.empty()) {
        f = render(i);
        if (f) ++made;
    }
    return f;
}

SharedPointer<CBitmap> RotationFrames::render(int i) const {
    const int n = count();
    const double t = n == 1 ? 0.0 : 2.0 * i / (n - 1) - 1.0;
    const double angle = (t * sweep - offset) * M_PI / 180.0;
    const double s = std::sin(angle);
    const double c = std::cos(angle);

    PlatformBitmapPtr pb = getPlatformFactory().createBitmap(CPoint(dw, dh));
    if (!pb) return nullptr;
    pb->setScaleFactor(scaleFactor);

    // Each copy pixel (col, row) takes the source point (X, Y) that the inverse turn puts under
    // it, X = cx + dx c + dy s and Y = cy - dx s + dy c with dx, dy its offset from the copy's
    // centre in source pixels, sampled bilinearly. The column terms are formed once per copy and
    // the sums kept in that order, so each pixel is bit for bit the formula's.
    const double sx = double(w) / dw;
    const double sy = double(h) / dh;
    const double cx = (w - 1) / 2.0;
    const double cy = (h - 1) / 2.0;
    const double ox = (dw - 1) / 2.0;
    const double oy = (dh - 1) / 2.0;
    std::vector<double> colX(static_cast<std::size_t>(dw));
    std::vector<double> colY(static_cast<std::size_t>(dw));
    for (int col = 0; col < dw; ++col) {
        const double dx = (col - ox) * sx;
        colX[std::size_t(col)] = cx + dx * c;
        colY[std::size_t(col)] = cy - dx * s;
    }
    const double lastX = w - 1;
    const double lastY = h - 1;
    const std::size_t stride = std::size_t(w);

    // A new bitmap is fully transparent: only pixels that show are written.
    std::uint8_t* d = pb->pixels();
    for (int row = 0; row < dh; ++row) {
        const double dy = (row - oy) * sy;
        const double dys = dy * s;
        const double dyc = dy * c;
        for (int col = 0; col < dw; ++col, d += 4) {
            const double X = colX[std::size_t(col)] + dys;
            const double Y = colY[std::size_t(col)] + dyc;
            // Both neighbours must lie inside: 0 <= floor(X) < w - 1, which for whole w is
            // 0 <= X < w - 1 (NaN fails too). X is then not negative, so truncation is floor.
            if (!(X >= 0 && X < lastX && Y >= 0 && Y < lastY)) continue;
            const int x0 = int(X);
            const int y0 = int(Y);
            const std::size_t at = std::size_t(y0) * stride + std::size_t(x0);
            const Weighted& p00 = src[at];
            const Weighted& p10 = src[at + 1];
            const Weighted& p01 = src[at + stride];
            const Weighted& p11 = src[at + stride + 1];
            if ((p00.a | p10.a | p01.a | p11.a) == 0) continue; // alpha 0: transparent
            const double fx = X - x0;
            const double fy = Y - y0;
            auto lerp2 = [fx, fy](double q00, double q10, double q01, double q11) {
                const double top = q00 + (q10 - q00) * fx;
                const double bottom = q01 + (q11 - q01) * fx;
                return top + (bottom - top) * fy;
            };
            const double A = lerp2(p00.a, p10.a, p01.a, p11.a);
            if (!(A > 0.5)) continue;
            auto channel = [&](std::int32_t Weighted::*m) {
                const double v = lerp2(p00.*m, p10.*m, p01.*m, p11.*m) / A;
                return std::uint8_t(std::clamp(v, 0.0, 255.0));
            };
            d[0] = channel(&Weighted::r);
            d[1] = channel(&Weighted::g);
            d[2] = channel(&Weighted::b);
            d[3] = std::uint8_t(std::min(A, 255.0));
        }
    }
    pb->pixelsChanged();
    return makeOwned<CBitmap>(pb);
}

FrameList makeRotationFrames(CBitmap* source, int count, double offset, double sweep, double size) {
    FrameList out;
    SharedPointer<RotationFrames> set = RotationFrames::create(source, count, offset, sweep, size);
    if (!set) return out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        CBitmap* f = set->frame(i);
        if (!f) break;
        out.emplace_back(f);
    }
    return out;
}

RotaryKnob::RotaryKnob(const CRect& size, IControlListener* listener, int tag,
                       SharedPointer<RotationFrames> f)
    : CKnob(size, listener, tag, nullptr, nullptr, CPoint(0, 0), 0), frames(std::move(f)) {
    setDrawStyle(0);
    setTransparency(true);
}

RotaryKnob::RotaryKnob(const CRect& size, IControlListener* listener, int tag, FrameList f)
    : RotaryKnob(size, listener, tag,
                 f.empty() ? nullptr : owned(new RotationFrames(std::move(f)))) {}

int RotaryKnob::frameIndex() const {
    const int n = frames ? frames->count() : 0;
    if (n == 0) return -1;
    const long i = std::lroundf(getValueNormalized() * float(n - 1));
    return int(std::clamp<long>(i, 0, n - 1));
}

void RotaryKnob::draw(CDrawContext* context) {
    const int i = frameIndex();
    if (CBitmap* f = i >= 0 ? frames->frame(i) : nullptr) {
        const CRect& v = getViewSize();
        const double left = v.left + (v.getWidth() - f->getWidth()) / 2;
        const double top = v.top + (v.getHeight() - f->getHeight()) / 2;
        f->draw(context, CRect(left, top, left + f->getWidth(), top + f->getHeight()), CPoint(0, 0),
                1.0f);
    }
    setDirty(false);
}

} // namespace fxcoreplug
