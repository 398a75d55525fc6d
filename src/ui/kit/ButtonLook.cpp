#include "ui/kit/ButtonLook.h"

namespace vel::kit {

ButtonLook look(const ButtonState& s) {
    const bool primary = s.kind == ButtonKind::primary;
    ButtonLook out;
    if (!s.enabled)
        out.text = Swatch::muted;
    else if (s.intent == ButtonIntent::destructive)
        out.text = Swatch::coralInk;
    else if (primary)
        out.text = Swatch::accentInk;
    else
        out.text = Swatch::ink;
    out.fill = primary && s.enabled ? Swatch::accent : Swatch::surface;
    out.border = s.hovering && s.enabled ? Swatch::focus : Swatch::control;
    out.shadowOpacity = primary && s.enabled ? 0.1 : 0.035;
    out.shadowRadius = s.pressed ? 1 : 4;
    out.shadowOffsetY = s.pressed ? 0 : 2;
    out.scale = s.pressed && s.enabled && !s.reduceMotion ? 0.97 : 1;
    out.opacity = s.pressed ? 0.88 : (s.enabled ? 1 : 0.55);
    out.pressDurationMs = s.reduceMotion ? 0 : (s.pressed ? 140 : 220);
    out.hoverDurationMs = s.reduceMotion ? 0 : 160;
    return out;
}

double brandHeight(double width) {
    return width * 128.0 / 625.0;
}

}  // namespace vel::kit
