#include "rotary_knob.h"

#include <algorithm>
#include <cmath>

namespace fxcoreplug {

using namespace VSTGUI;

FrameList makeRotationFrames(CBitmap* source, int count, double offset, double sweep, double size) {
    FrameList out;
    if (!source || count <= 0) return out;
    IPlatformBitmap* sp = source->getPlatformBitmap();
    if (!sp) return out;
    const int w = int(sp->getSize().x);
    const int h = int(sp->getSize().y);
    if (w <= 0 || h <= 0) return out;

    std::vector<CColor> src;
    {
        auto access = owned(CBitmapPixelAccess::create(source, false));
        if (!access) return out;
        src.reserve(std::size_t(w) * std::size_t(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (!access->setPosition(uint32_t(x), uint32_t(y))) return out;
                CColor c;
                access->getColor(c);
                src.push_back(c);
            }
        }
    }
    if (src.size() < std::size_t(w) * std::size_t(h)) return out;

    const double sf = sp->getScaleFactor() > 0 ? sp->getScaleFactor() : 1.0;
    int dw = w;
    int dh = h;
    if (size > 0) {
        const double k = size / (std::max(w, h) / sf);
        dw = int(std::lround(w * k));
        dh = int(std::lround(h * k));
    }
    if (dw <= 0 || dh <= 0) return out;

    out.reserve(std::size_t(count));
    const double sx = double(w) / dw;
    const double sy = double(h) / dh;
    const double cx = (w - 1) / 2.0;
    const double cy = (h - 1) / 2.0;
    const double ox = (dw - 1) / 2.0;
    const double oy = (dh - 1) / 2.0;
    auto at = [&](int x, int y) -> const CColor& { return src[std::size_t(y) * w + x]; };

    for (int i = 0; i < count; ++i) {
        const double t = count == 1 ? 0.0 : 2.0 * i / (count - 1) - 1.0;
        const double angle = (t * sweep - offset) * M_PI / 180.0;
        const double s = std::sin(angle);
        const double c = std::cos(angle);

        PlatformBitmapPtr pb = getPlatformFactory().createBitmap(CPoint(dw, dh));
        if (!pb) break;
        pb->setScaleFactor(sf);
        auto frame = makeOwned<CBitmap>(pb);
        auto access = owned(CBitmapPixelAccess::create(frame, false));
        if (!access) break;

        for (int row = 0; row < dh; ++row) {
            for (int col = 0; col < dw; ++col) {
                const double dx = (col - ox) * sx;
                const double dy = (row - oy) * sy;
                const double X = cx + dx * c + dy * s;
                const double Y = cy - dx * s + dy * c;
                const double fx0 = std::floor(X);
                const double fy0 = std::floor(Y);
                CColor px(0, 0, 0, 0);
                if (fx0 >= 0 && fy0 >= 0 && fx0 + 1 < w && fy0 + 1 < h) {
                    const int x0 = int(fx0);
                    const int y0 = int(fy0);
                    const double fx = X - fx0;
                    const double fy = Y - fy0;
                    const CColor& p00 = at(x0, y0);
                    const CColor& p10 = at(x0 + 1, y0);
                    const CColor& p01 = at(x0, y0 + 1);
                    const CColor& p11 = at(x0 + 1, y0 + 1);
                    auto lerp2 = [&](double q00, double q10, double q01, double q11) {
                        const double top = q00 + (q10 - q00) * fx;
                        const double bottom = q01 + (q11 - q01) * fx;
                        return top + (bottom - top) * fy;
                    };
                    const double A = lerp2(p00.alpha, p10.alpha, p01.alpha, p11.alpha);
                    if (A > 0.5) {
                        auto channel = [&](std::uint8_t CColor::*m) {
                            const double v = lerp2(double(int(p00.*m) * p00.alpha),
                                                   double(int(p10.*m) * p10.alpha),
                                                   double(int(p01.*m) * p01.alpha),
                                                   double(int(p11.*m) * p11.alpha)) /
                                             A;
                            return std::uint8_t(std::clamp(v, 0.0, 255.0));
                        };
                        px = CColor(channel(&CColor::red), channel(&CColor::green),
                                    channel(&CColor::blue), std::uint8_t(std::min(A, 255.0)));
                    }
                }
                access->setPosition(uint32_t(col), uint32_t(row));
                access->setColor(px);
            }
        }
        access = nullptr; // closes the access: the frame's drawing copy is rebuilt from it
        out.push_back(frame);
    }
    return out;
}

RotaryKnob::RotaryKnob(const CRect& size, IControlListener* listener, int tag, FrameList f)
    : CKnob(size, listener, tag, nullptr, nullptr, CPoint(0, 0), 0), frames(std::move(f)) {
    setDrawStyle(0);
    setTransparency(true);
}

int RotaryKnob::frameIndex() const {
    if (frames.empty()) return -1;
    const int n = int(frames.size());
    const long i = std::lroundf(getValueNormalized() * float(n - 1));
    return int(std::clamp<long>(i, 0, n - 1));
}

void RotaryKnob::draw(CDrawContext* context) {
    const int i = frameIndex();
    if (i >= 0 && frames[std::size_t(i)]) {
        CBitmap* f = frames[std::size_t(i)];
        const CRect& v = getViewSize();
        const double left = v.left + (v.getWidth() - f->getWidth()) / 2;
        const double top = v.top + (v.getHeight() - f->getHeight()) / 2;
        f->draw(context, CRect(left, top, left + f->getWidth(), top + f->getHeight()), CPoint(0, 0),
                1.0f);
    }
    setDirty(false);
}

} // namespace fxcoreplug
