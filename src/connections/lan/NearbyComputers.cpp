#include "connections/lan/NearbyComputers.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace vel {

std::string NearbyComputers::instanceName(std::string_view name) {
    if (name.size() <= maxNameBytes) {
        return name.empty() ? std::string(fallbackName) : std::string(name);
    }
    // Walk grapheme boundaries over the UTF-8 bytes themselves, so the
    // boundary found is a byte offset.
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, name.data(), static_cast<int64_t>(name.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> guard(text, &utext_close);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::size_t cut = 0;
    if (U_SUCCESS(status) && characters) {
        characters->setText(text, status);
        if (U_SUCCESS(status)) {
            const int32_t boundary = characters->preceding(static_cast<int32_t>(maxNameBytes) + 1);
            if (boundary != icu::BreakIterator::DONE && boundary > 0) cut = static_cast<std::size_t>(boundary);
        }
    }
    if (cut == 0) return std::string(fallbackName);
    return std::string(name.substr(0, cut));
}

DnsSdService NearbyComputers::service(std::string_view name, std::string_view key) {
    DnsSdService s;
    s.name = instanceName(name);
    s.type = std::string(serviceType);
    s.domain = std::string(domain);
    s.port = port;
    s.txt = {{"version", "1"}, {"key", std::string(key)}};
    return s;
}

NearbyComputers::NearbyComputers(DnsSdPublisher& publisher) : publisher_(publisher) {}

NearbyComputers::~NearbyComputers() = default;

void NearbyComputers::publish(std::string_view name, std::string_view key) {
    stopPublishing();
    service_ = service(name, key);
    renames_ = 0;
    start();
}

void NearbyComputers::stopPublishing() {
    ++generation_;
    registration_.reset();
}

void NearbyComputers::start() {
    const std::uint64_t generation = ++generation_;
    registration_.reset();
    registration_ =
        publisher_.publish(service_, [this, generation](DnsSdPublisher::Event event) { handle(generation, event); });
}

void NearbyComputers::handle(std::uint64_t generation, DnsSdPublisher::Event event) {
    if (generation != generation_) return;
    switch (event) {
        case DnsSdPublisher::Event::established:
            report(service_.name);
            return;
        case DnsSdPublisher::Event::collision:
            if (renames_ >= maxRenames) {
                report("");
                return;
            }
            ++renames_;
            service_.name = publisher_.alternativeName(service_.name);
            start();
            return;
        case DnsSdPublisher::Event::failed:
            // The dead registration is kept until the next publish or stop,
            // which is all that would change if it were dropped now.
            report("");
            return;
    }
}

void NearbyComputers::report(const std::string& name) {
    onPublication(name);
}

}  // namespace vel
