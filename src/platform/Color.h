#pragma once

#include <QtGlobal>
#include <memory>

namespace Tolvane::Platform {

enum class Visibility { Visible = 0, Collapsed = 1 };

// An ARGB colour.
struct Color {
    quint8 A = 0, R = 0, G = 0, B = 0;
    quint32 argb() const { return (quint32(A) << 24) | (quint32(R) << 16) | (quint32(G) << 8) | quint32(B); }
    friend bool operator==(const Color &, const Color &) = default;
};

namespace ColorHelper {
constexpr Color FromArgb(quint8 a, quint8 r, quint8 g, quint8 b) { return Color{a, r, g, b}; }
} // namespace ColorHelper

// A brush is an object: elements painted with the same brush change together
// when its colour changes.
class Brush {
public:
    virtual ~Brush() = default;
};

class SolidColorBrush : public Brush {
public:
    SolidColorBrush() = default;
    explicit SolidColorBrush(Color color) : m_color(color) {}
    Color color() const { return m_color; }
    void setColor(Color color) { m_color = color; }

private:
    Color m_color;
};

using BrushPtr = std::shared_ptr<Brush>;
using SolidColorBrushPtr = std::shared_ptr<SolidColorBrush>;

} // namespace Tolvane::Platform
