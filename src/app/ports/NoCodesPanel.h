#pragma once

#include "app/ports/CodesPanel.h"

namespace vel {

// Stands in where the codes card cannot be shown: it never appears.
class NoCodesPanel final : public CodesPanel {
public:
    void show(const Screen&) override {}
    void hide() override {}
    bool visible() const override { return false; }
};

}  // namespace vel
