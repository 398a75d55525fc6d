// Name cleaning and admission over arbitrary bytes, which is what a device can
// send: never a crash, always valid UTF-8 of at most 40 characters with no
// control, format or doubled white space, and cleaning a clean name changes at
// most the trailing space a cut may leave.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/Clock.h"
#include "connections/participants/ParticipantRegistry.h"
#include "connections/participants/UnicodeText.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string once = vel::ParticipantRegistry::cleanName(input);
    check(vel::unicode::isValidUtf8(once));
    check(vel::unicode::characterCount(once) <= vel::ParticipantRegistry::nameLimit);
    check(once.empty() || once.front() != ' ');
    check(once.find("  ") == std::string::npos);
    for (char c : once) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);

    std::string trimmed = once;
    if (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    check(vel::ParticipantRegistry::cleanName(once) == trimmed);

    // Long texts are normalised by a path of our own; it must agree with ICU's
    // (kept to inputs short enough for ICU's quadratic mark ordering).
    if (size > 128 && size <= 4096) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        std::string expected;
        nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), static_cast<int32_t>(size))), status)
            .toUTF8String(expected);
        check(U_SUCCESS(status) && vel::unicode::canonical(input) == expected);
    }

    // The same bytes as every field a device chooses.
    vel::ManualClock clock;
    vel::ParticipantRegistry registry(clock);
    const std::string credential(64, 'a');
    auto status = registry.registerDevice(input, credential, input, input, vel::Channel::network,
                                          vel::Trust::askPresenter, input, vel::Rejoin::fresh, clock.now());
    if (status == vel::AdmissionStatus::pending) {
        const vel::ControllerParticipant* entry = registry.find(input);
        check(entry != nullptr);
        check(!entry->name.empty() && vel::unicode::isValidUtf8(entry->name) &&
              vel::unicode::isValidUtf8(entry->device));
        check(registry.admission(input, credential) == vel::AdmissionStatus::pending);
        check(registry.pending(clock.now()).size() == 1);
        (void)entry->object(clock.now()).dump();
    } else {
        check(status == vel::AdmissionStatus::nameRequired);
        check(registry.size() == 0);
    }
    return 0;
}
