#include "connections/participants/ParticipantRegistry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connections/participants/UnicodeText.h"
#include "support/HostileText.h"

namespace vel {
namespace {

const std::string kCredential(64, 'a');
const std::string kOther(64, 'b');
constexpr double kStart = 1700000000.0;

// A registry with a clock, and the one register call most tests make.
class RegistryTest : public ::testing::Test {
protected:
    AdmissionStatus join(const std::string& id, double at, Trust trust = Trust::askPresenter,
                         const std::string& code = "", Rejoin rejoin = Rejoin::fresh,
                         const std::string& credential = kCredential, Channel channel = Channel::network,
                         const std::string& name = "Ann") {
        return registry.registerDevice(id, credential, name, "iPhone", channel, trust, code, rejoin, at);
    }

    std::vector<std::string> ids(const std::vector<ControllerParticipant>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.id);
        return out;
    }

    ManualClock clock{kStart};
    ParticipantRegistry registry{clock};
};

TEST_F(RegistryTest, RefusesUnusableIdentity) {
    struct Case {
        const char* what;
        std::string id;
        std::string credential;
        std::string name;
        AdmissionStatus expected;
    };
    const std::vector<Case> cases = {
        {"80-character id", std::string(80, 'x'), kCredential, "Ann", AdmissionStatus::pending},
        {"81-character id", std::string(81, 'x'), kCredential, "Ann", AdmissionStatus::nameRequired},
        {"empty id", "", kCredential, "Ann", AdmissionStatus::nameRequired},
        {"id that is not UTF-8", "ph\xffone", kCredential, "Ann", AdmissionStatus::nameRequired},
        // Eighty accented letters written decomposed: 160 code points, 80 characters.
        {"80 decomposed characters",
         [] {
             std::string s;
             for (int i = 0; i < 80; ++i) s += "e\u0301";
             return s;
         }(),
         kCredential, "Ann", AdmissionStatus::pending},
        {"upper-case credential", "u", std::string(64, 'F'), "Ann", AdmissionStatus::pending},
        {"63-digit credential", "c63", std::string(63, 'a'), "Ann", AdmissionStatus::nameRequired},
        {"65-digit credential", "c65", std::string(65, 'a'), "Ann", AdmissionStatus::nameRequired},
        {"letter after f", "cg", std::string(63, 'a') + "g", "Ann", AdmissionStatus::nameRequired},
        {"64 non-ASCII characters", "cu",
         [] {
             std::string s;
             for (int i = 0; i < 64; ++i) s += "\u00e9";
             return s;
         }(),
         "Ann", AdmissionStatus::nameRequired},
        {"name of blanks and an override", "n", kCredential, " \t \u202E ", AdmissionStatus::nameRequired},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry.registerDevice(c.id, c.credential, c.name, "", Channel::network, Trust::askPresenter, "",
                                          Rejoin::fresh, kStart),
                  c.expected)
            << c.what;
    }
}

// One letter and a run of combining marks is one character however long it
// is: the caps count bytes, before any normalising or counting.
TEST_F(RegistryTest, IdsNamesAndDevicesAreCappedInBytes) {
    auto marked = [](std::string base, std::size_t bytes) {
        while (base.size() + 2 <= bytes) base += "\u0301";
        if (base.size() < bytes) base += "x";
        return base;
    };
    struct Case {
        const char* what;
        std::string id;
        std::string name;
        std::string device;
        AdmissionStatus expected;
    };
    const std::size_t idBytes = ParticipantRegistry::idByteLimit;
    const std::size_t nameBytes = ParticipantRegistry::nameByteLimit;
    const std::vector<Case> cases = {
        {"id at the cap", marked("a", idBytes), "Ann", "", AdmissionStatus::pending},
        {"id a byte over", marked("b", idBytes + 1), "Ann", "", AdmissionStatus::nameRequired},
        {"id of megabytes", marked("c", 3'400'000), "Ann", "", AdmissionStatus::nameRequired},
        {"name at the cap", "d", marked("A", nameBytes), "", AdmissionStatus::pending},
        {"name a byte over", "e", marked("A", nameBytes + 1), "", AdmissionStatus::nameRequired},
        {"device a byte over", "f", "Ann", marked("P", nameBytes + 1), AdmissionStatus::nameRequired},
        {"name of megabytes", "g", marked("A", 3'400'000), "", AdmissionStatus::nameRequired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(registry.registerDevice(c.id, kCredential, c.name, c.device, Channel::network, Trust::askPresenter,
                                          "", Rejoin::fresh, kStart),
                  c.expected);
        EXPECT_EQ(registry.find(c.id) != nullptr, c.expected == AdmissionStatus::pending);
    }
    // A known device that sends an oversized name is refused like one without.
    ASSERT_EQ(join("h", kStart), AdmissionStatus::pending);
    EXPECT_EQ(registry.registerDevice("h", kCredential, marked("A", nameBytes + 1), "", Channel::network,
                                      Trust::askPresenter, "", Rejoin::fresh, kStart + 1),
              AdmissionStatus::nameRequired);
    EXPECT_EQ(registry.find("h")->name, "Ann");
}

// A name or device description of towering marks is shown with a few marks a
// character, for a new device and for one asking again under a new name.
TEST_F(RegistryTest, NamesAndDevicesKeepAFewMarksOnEachCharacter) {
    using namespace test::hostile;
    auto codePoints = [](const std::string& text) {
        std::size_t n = 0;
        for (unsigned char c : text) n += (c & 0xC0) != 0x80;
        return n;
    };
    auto heldToMarks = [&](const std::string& text) {
        const std::size_t characters = unicode::characterCount(text);
        return characters > 0 && codePoints(text) <= characters * (unicode::nameMarksPerCharacter + 1);
    };
    const std::string tower = stackedMarks(2040, 'A');
    const std::string letters = markedLetters(ParticipantRegistry::nameByteLimit, 50);
    ASSERT_EQ(registry.registerDevice("new", kCredential, tower, letters, Channel::network, Trust::askPresenter, "",
                                      Rejoin::fresh, kStart),
              AdmissionStatus::pending);
    EXPECT_TRUE(heldToMarks(registry.find("new")->name));
    EXPECT_TRUE(heldToMarks(registry.find("new")->device));

    ASSERT_EQ(join("again", kStart), AdmissionStatus::pending);
    ASSERT_EQ(registry.registerDevice("again", kCredential, letters, tower, Channel::network, Trust::askPresenter, "",
                                      Rejoin::fresh, kStart + 1),
              AdmissionStatus::pending);
    EXPECT_TRUE(heldToMarks(registry.find("again")->name));
    EXPECT_TRUE(heldToMarks(registry.find("again")->device));
    EXPECT_EQ(unicode::characterCount(registry.find("again")->name), ParticipantRegistry::nameLimit);
}

TEST_F(RegistryTest, KnownDeviceStillNeedsAUsableName) {
    ASSERT_EQ(join("d", kStart), AdmissionStatus::pending);
    EXPECT_EQ(join("d", kStart + 1, Trust::askPresenter, "", Rejoin::fresh, kCredential, Channel::network, "\u200B"),
              AdmissionStatus::nameRequired);
}

TEST_F(RegistryTest, StoresTheHashOfTheCredentialAsSent) {
    const std::string upper(64, 'A');
    ASSERT_EQ(join("d", kStart, Trust::askPresenter, "", Rejoin::fresh, upper), AdmissionStatus::pending);
    EXPECT_EQ(registry.find("d")->credentialHash, "d53eda7a637c99cc7fb566d96e9fa109bf15c478410a3f5eb4d4c4e26cd081f6");
    // The same digits in lower case are another credential.
    EXPECT_EQ(join("d", kStart + 1, Trust::askPresenter, "", Rejoin::fresh, std::string(64, 'a')),
              AdmissionStatus::denied);
    EXPECT_EQ(registry.admission("d", std::string(64, 'a')), AdmissionStatus::denied);
    EXPECT_FALSE(registry.leave("d", std::string(64, 'a')));
    EXPECT_EQ(registry.admission("d", upper), AdmissionStatus::pending);
}

TEST_F(RegistryTest, CanonicallyEquivalentIdsAreOneDevice) {
    ASSERT_EQ(join("Jos\u00e9", kStart, Trust::alwaysAllowed), AdmissionStatus::approved);
    EXPECT_TRUE(registry.access("Jose\u0301", kCredential, Channel::network, kStart + 1));
    EXPECT_EQ(registry.admission("Jose\u0301", kCredential), AdmissionStatus::approved);
    EXPECT_EQ(join("Jose\u0301", kStart + 2, Trust::alwaysAllowed), AdmissionStatus::approved);
    EXPECT_EQ(registry.size(), 1u);
    registry.forget("Jose\u0301");
    EXPECT_EQ(registry.size(), 0u);
}

TEST_F(RegistryTest, RegisteringAgain) {
    struct Case {
        const char* what;
        double after;
        std::string code;
        Trust trust;
        AdmissionStatus expected;
        std::string storedCode;
    };
    const std::vector<Case> cases = {
        {"same code within 30 s", 10, "CODE-1", Trust::askPresenter, AdmissionStatus::approved, "CODE-1"},
        {"empty code keeps the stored one", 10, "", Trust::askPresenter, AdmissionStatus::approved, "CODE-1"},
        {"new code", 10, "CODE-2", Trust::askPresenter, AdmissionStatus::pending, "CODE-2"},
        {"new code, trusted", 10, "CODE-2", Trust::alwaysAllowed, AdmissionStatus::approved, "CODE-2"},
        {"exactly 30 s of silence", 30, "CODE-1", Trust::askPresenter, AdmissionStatus::approved, "CODE-1"},
        {"31 s of silence", 31, "CODE-1", Trust::askPresenter, AdmissionStatus::pending, "CODE-1"},
        {"31 s of silence, trusted", 31, "", Trust::alwaysAllowed, AdmissionStatus::approved, "CODE-1"},
    };
    for (const auto& c : cases) {
        ParticipantRegistry r(clock);
        ASSERT_EQ(r.registerDevice("d", kCredential, "Ann", "iPhone", Channel::network, Trust::askPresenter, "CODE-1",
                                   Rejoin::fresh, kStart),
                  AdmissionStatus::pending);
        r.approve("d", kStart);
        EXPECT_EQ(r.registerDevice("d", kCredential, "Ann", "iPad", Channel::bluetooth, c.trust, c.code, Rejoin::fresh,
                                   kStart + c.after),
                  c.expected)
            << c.what;
        const ControllerParticipant* entry = r.find("d");
        EXPECT_EQ(entry->pairingCode, c.storedCode) << c.what;
        EXPECT_EQ(entry->seen, kStart + c.after) << c.what;
        EXPECT_EQ(entry->channel, Channel::bluetooth) << c.what;
        // Only a device that waits again may show a new name.
        EXPECT_EQ(entry->device, c.expected == AdmissionStatus::pending ? "iPad" : "iPhone") << c.what;
        if (c.expected == AdmissionStatus::approved) {
            EXPECT_EQ(entry->approvedAt, kStart + c.after) << c.what;
        }
    }
}

TEST_F(RegistryTest, ApprovedDeviceKeepsTheNameItWasApprovedUnder) {
    join("d", kStart);
    registry.approve("d", kStart);
    join("d", kStart + 1, Trust::askPresenter, "", Rejoin::fresh, kCredential, Channel::network, "Mallory");
    EXPECT_EQ(registry.find("d")->name, "Ann");
}

TEST_F(RegistryTest, WaitingRoomIsLimitedToEightFreshDevices) {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(join("w" + std::to_string(i), kStart), AdmissionStatus::pending);
    EXPECT_EQ(join("late", kStart + 29.9), AdmissionStatus::full);
    // A device that already waits is served as before.
    EXPECT_EQ(join("w3", kStart + 29.9), AdmissionStatus::pending);
    // Once the others have been silent 30 s they no longer fill the room.
    EXPECT_EQ(join("late", kStart + 30), AdmissionStatus::pending);
    EXPECT_EQ(registry.find("late")->status, ParticipantStatus::pending);
}

TEST_F(RegistryTest, PausedWaitingDevicesStillFillTheRoom) {
    for (int i = 0; i < 8; ++i) {
        join("w" + std::to_string(i), kStart);
        ASSERT_TRUE(registry.leave("w" + std::to_string(i), kCredential));
    }
    EXPECT_EQ(join("late", kStart + 1), AdmissionStatus::full);
    // Approved devices do not count.
    for (int i = 0; i < 8; ++i) registry.approve("w" + std::to_string(i), kStart);
    EXPECT_EQ(join("late", kStart + 1), AdmissionStatus::pending);
}

// What a stranger with one channel key and no token can do: pair made-up ids
// and ask again every few seconds. The room must stay open to others.
TEST_F(RegistryTest, OneSessionKeepsOneIdWaiting) {
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(join("made-up-" + std::to_string(i), kStart + i, Trust::askPresenter, "KEY-1"),
                  AdmissionStatus::pending);
        EXPECT_EQ(ids(registry.pending(kStart + i)), std::vector<std::string>{"made-up-" + std::to_string(i)});
    }
    // Asking again with an earlier id takes the place back; still one.
    EXPECT_EQ(join("made-up-2", kStart + 9, Trust::askPresenter, "KEY-1"), AdmissionStatus::pending);
    EXPECT_EQ(ids(registry.pending(kStart + 9)), std::vector<std::string>{"made-up-2"});
    EXPECT_EQ(registry.size(), 1u);
    // Other devices find the room open.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(join("phone-" + std::to_string(i), kStart + 10, Trust::askPresenter, "KEY-P" + std::to_string(i)),
                  AdmissionStatus::pending);
    EXPECT_EQ(join("late", kStart + 10, Trust::askPresenter, "KEY-L"), AdmissionStatus::full) << "eight wait";
}

// A session may carry a join that shows the presenter no code (a device on
// the encrypted channel that holds the token): the rule of one waiting id
// holds for it all the same, whether its ids came with the code or without,
// while a new session of that kind is no new pairing for a device let in.
TEST_F(RegistryTest, ASessionWithoutAShownCodeKeepsOneIdWaitingToo) {
    const auto joinOn = [&](const std::string& id, double at, const std::string& session) {
        return registry.registerDevice(id, kCredential, "Ann", "iPhone", Channel::network, Trust::askPresenter, "",
                                       Rejoin::fresh, at, session);
    };
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const std::string id = "made-up-" + std::to_string(i);
        EXPECT_EQ(i % 2 ? joinOn(id, kStart + i, "KEY-1") : join(id, kStart + i, Trust::askPresenter, "KEY-1"),
                  AdmissionStatus::pending);
        EXPECT_EQ(ids(registry.pending(kStart + i)), std::vector<std::string>{id});
    }
    EXPECT_EQ(registry.find("made-up-9")->pairingCode, "") << "no code is shown for a join";
    EXPECT_EQ(joinOn("phone", kStart + 10, "KEY-2"), AdmissionStatus::pending);
    EXPECT_EQ(joinOn("tablet", kStart + 10, ""), AdmissionStatus::pending);
    EXPECT_EQ(ids(registry.pending(kStart + 10)), (std::vector<std::string>{"made-up-9", "phone", "tablet"}));

    registry.approve("phone", kStart + 10);
    EXPECT_EQ(joinOn("phone", kStart + 11, "KEY-3"), AdmissionStatus::approved) << "a page loaded again";
    EXPECT_EQ(joinOn("other", kStart + 12, "KEY-3"), AdmissionStatus::pending);
    EXPECT_EQ(registry.find("phone")->status, ParticipantStatus::approved);
}

TEST_F(RegistryTest, WhatASessionsNewIdLeavesAlone) {
    struct Case {
        const char* what;
        std::function<void()> make;  // leaves entry "d" with code KEY-1
        bool kept;
    };
    const std::vector<Case> cases = {
        {"waiting, never let in", [&] { join("d", kStart, Trust::askPresenter, "KEY-1"); }, false},
        {"let in",
         [&] {
             join("d", kStart, Trust::askPresenter, "KEY-1");
             registry.approve("d", kStart);
         },
         true},
        {"let in once, waiting again after a silence",
         [&] {
             join("d", kStart - 100, Trust::askPresenter, "KEY-1");
             registry.approve("d", kStart - 100);
             join("d", kStart, Trust::askPresenter, "KEY-1");
             ASSERT_EQ(registry.find("d")->status, ParticipantStatus::pending);
         },
         true},
        {"declined",
         [&] {
             join("d", kStart, Trust::askPresenter, "KEY-1");
             registry.remove("d", kStart);
         },
         true},
        {"waiting under another session", [&] { join("d", kStart, Trust::askPresenter, "KEY-2"); }, true},
        {"waiting without a session", [&] { join("d", kStart); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& id : registry.ids()) registry.forget(id);
        c.make();
        EXPECT_EQ(join("e", kStart + 1, Trust::askPresenter, "KEY-1"), AdmissionStatus::pending);
        EXPECT_EQ(registry.find("d") != nullptr, c.kept);
    }
    // A known id the session takes over counts as its one waiting id too.
    for (const std::string& id : registry.ids()) registry.forget(id);
    join("mine", kStart, Trust::askPresenter, "KEY-1");
    join("theirs", kStart, Trust::askPresenter, "KEY-2");
    EXPECT_EQ(join("theirs", kStart + 1, Trust::askPresenter, "KEY-1"), AdmissionStatus::pending);
    EXPECT_EQ(registry.find("mine"), nullptr);
    EXPECT_EQ(registry.find("theirs")->pairingCode, "KEY-1");
}

// A remembered device needs no approval, so nothing a stranger left waiting
// may keep it out.
TEST_F(RegistryTest, ADeviceVouchedForIsNeverRefusedForWhatStrangersFilled) {
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(join("w" + std::to_string(i), kStart, Trust::askPresenter, "KEY-" + std::to_string(i)),
                  AdmissionStatus::pending);
    ASSERT_EQ(join("new phone", kStart + 1), AdmissionStatus::full);
    EXPECT_EQ(join("remembered", kStart + 1, Trust::alwaysAllowed), AdmissionStatus::approved);
    EXPECT_EQ(registry.size(), 9u) << "nobody waiting was turned out";

    // A full registry: an entry nobody approved makes way, the one waiting
    // longest first, then the one declined longest ago.
    for (int i = 9; i < 126; ++i)
        ASSERT_EQ(join("a" + std::to_string(i), kStart + 2, Trust::alwaysAllowed), AdmissionStatus::approved);
    registry.remove("w3", kStart + 3);
    registry.remove("w4", kStart + 4);
    for (int i = 0; i < 8; ++i)
        if (i != 3 && i != 4 && i != 5)
            join("w" + std::to_string(i), kStart + 5, Trust::askPresenter, "KEY-" + std::to_string(i));
    ASSERT_EQ(registry.size(), 126u);
    ASSERT_EQ(join("a126", kStart + 6, Trust::alwaysAllowed), AdmissionStatus::approved);
    ASSERT_EQ(join("a127", kStart + 6, Trust::alwaysAllowed), AdmissionStatus::approved);
    ASSERT_EQ(registry.size(), ParticipantRegistry::entryLimit);
    EXPECT_EQ(join("other phone", kStart + 6), AdmissionStatus::full);
    const std::vector<std::string> order = {"w5", "w0", "w1", "w2", "w6", "w7", "w3", "w4"};
    for (const std::string& gone : order) {
        SCOPED_TRACE(gone);
        EXPECT_EQ(join("back-" + gone, kStart + 7, Trust::alwaysAllowed), AdmissionStatus::approved);
        EXPECT_EQ(registry.find(gone), nullptr);
        EXPECT_EQ(registry.size(), ParticipantRegistry::entryLimit);
    }
    EXPECT_EQ(join("one more", kStart + 8, Trust::alwaysAllowed), AdmissionStatus::full)
        << "every entry left was let in";
}

TEST_F(RegistryTest, RegistryHoldsAtMost128Entries) {
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(join("d" + std::to_string(i), kStart, Trust::alwaysAllowed), AdmissionStatus::approved);
    registry.remove("d5");
    EXPECT_EQ(join("new", kStart + 1, Trust::alwaysAllowed), AdmissionStatus::full);
    EXPECT_EQ(registry.size(), 128u);
    EXPECT_EQ(join("d7", kStart + 1, Trust::alwaysAllowed), AdmissionStatus::approved);
    EXPECT_TRUE(registry.access("d9", kCredential, Channel::network, kStart + 2));
    // Time alone frees nothing; forgetting does.
    EXPECT_EQ(join("new", kStart + 10000, Trust::alwaysAllowed), AdmissionStatus::full);
    registry.forget("d5");
    EXPECT_EQ(join("new", kStart + 10000, Trust::alwaysAllowed), AdmissionStatus::approved);
}

TEST_F(RegistryTest, OneStrangerAskingAgainAndAgainCannotFillTheRegistry) {
    // Nine new ids every 31 s: the room lets eight wait each round.
    double now = kStart;
    int asked = 0;
    for (int round = 0; round < 40; ++round, now += 31) {
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(join("stranger-" + std::to_string(asked++), now),
                      i < 8 ? AdmissionStatus::pending : AdmissionStatus::full);
    }
    EXPECT_LT(registry.size(), ParticipantRegistry::entryLimit);
    // The room rule stands: right after a round the eight fresh ones fill it,
    // and a new device gets in once they have waited 30 s.
    now -= 31;
    EXPECT_EQ(join("honest", now + 1), AdmissionStatus::full);
    EXPECT_EQ(join("honest", now + 30), AdmissionStatus::pending);
    EXPECT_EQ(join("remembered", now + 31, Trust::alwaysAllowed), AdmissionStatus::approved);
}

// How long each kind of entry nobody approved keeps its place, seen by the
// next registration of another device, which is when entries are dropped.
TEST_F(RegistryTest, EntriesNobodyApprovedLeaveWithTime) {
    struct Case {
        const char* what;
        std::function<void()> make;  // leaves entry "d" at kStart
        double keptUntil;            // seconds after kStart; -1 for never
    };
    const double waiting = ParticipantRegistry::unapprovedWaitingKept;
    const double declined = ParticipantRegistry::declinedKept;
    const std::vector<Case> cases = {
        {"waiting", [&] { join("d", kStart); }, waiting},
        {"waiting and left",
         [&] {
             join("d", kStart);
             registry.leave("d", kCredential);
         },
         waiting},
        {"declined",
         [&] {
             join("d", kStart - 20);
             registry.remove("d", kStart);
         },
         declined},
        {"declined and asking again",
         [&] {
             join("d", kStart - 20);
             registry.remove("d", kStart - 10);
             EXPECT_EQ(join("d", kStart), AdmissionStatus::denied);
         },
         declined},
        {"approved, then silent", [&] { join("d", kStart, Trust::alwaysAllowed); }, -1},
        {"approved, then removed",
         [&] {
             join("d", kStart - 20);
             registry.approve("d", kStart - 10);
             registry.remove("d", kStart);
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        registry.forget("d");
        c.make();
        const double last = c.keptUntil < 0 ? 100'000 : c.keptUntil;
        join("other", kStart + last);
        EXPECT_NE(registry.find("d"), nullptr);
        join("other", kStart + last + 0.5);
        EXPECT_EQ(registry.find("d") != nullptr, c.keptUntil < 0);
        registry.forget("other");
    }
}

// A device the presenter declined or removed is told so and may ask again;
// only a request of its own after it heard the answer, and after a pause,
// counts as asking again.
TEST_F(RegistryTest, ATurnedAwayDeviceAsksAgainOnceItHeardAndPaused) {
    const double pause = ParticipantRegistry::askAgainPause;
    const auto state = [&](double at) { return registry.access("d", kCredential, Channel::network, at); };
    struct Case {
        const char* what;
        bool approvedFirst;
        // After the decline at kStart + 10: what the device sends, and the
        // answer to its last request.
        std::function<AdmissionStatus()> asks;
        AdmissionStatus expected;
    };
    const std::vector<Case> cases = {
        {"declined, it joins again after hearing and a pause", false,
         [&] {
             EXPECT_EQ(join("d", kStart + 11), AdmissionStatus::denied);
             return join("d", kStart + 11 + pause);
         },
         AdmissionStatus::pending},
        {"removed while drawing, it heard on its next look and joins again", true,
         [&] {
             EXPECT_FALSE(state(kStart + 10.5));
             return join("d", kStart + 40);
         },
         AdmissionStatus::pending},
        {"the request it sent before hearing is still the old question", false, [&] { return join("d", kStart + 60); },
         AdmissionStatus::denied},
        {"join and pairing sent back to back", false,
         [&] {
             EXPECT_EQ(join("d", kStart + 11), AdmissionStatus::denied);
             return join("d", kStart + 11.2, Trust::askPresenter, "NEW-CODE");
         },
         AdmissionStatus::denied},
        {"a device that never stops asking stays refused", false,
         [&] {
             AdmissionStatus last = AdmissionStatus::pending;
             for (double at = kStart + 11; at < kStart + 200; at += pause / 2) last = join("d", at);
             return last;
         },
         AdmissionStatus::denied},
        {"a wrong credential asks nothing", false,
         [&] {
             EXPECT_EQ(join("d", kStart + 11), AdmissionStatus::denied);
             return join("d", kStart + 60, Trust::askPresenter, "", Rejoin::fresh, kOther);
         },
         AdmissionStatus::denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registry.forget("d");
        join("d", kStart, Trust::askPresenter, "CODE");
        if (c.approvedFirst) registry.approve("d", kStart + 1);
        registry.drawing("d", kStart + 9);
        registry.remove("d", kStart + 10);
        EXPECT_FALSE(registry.find("d")->object(kStart + 10)["drawing"].get<bool>());
        EXPECT_EQ(c.asks(), c.expected);
        const ControllerParticipant& entry = *registry.find("d");
        if (c.expected == AdmissionStatus::pending) {
            EXPECT_EQ(entry.status, ParticipantStatus::pending);
            EXPECT_EQ(ids(registry.pending(entry.seen)), std::vector<std::string>{"d"}) << "the presenter sees it";
            EXPECT_FALSE(registry.approvedSession("CODE")) << "nobody has let it in since";
            registry.approve("d", entry.seen);
            EXPECT_EQ(registry.admission("d", kCredential), AdmissionStatus::approved);
        } else {
            EXPECT_EQ(entry.status, ParticipantStatus::denied);
            EXPECT_EQ(registry.admission("d", kCredential), AdmissionStatus::denied);
            EXPECT_TRUE(registry.pending(kStart + 200).empty());
        }
    }
}

TEST_F(RegistryTest, Access) {
    struct Case {
        const char* what;
        double after;
        std::string credential;
        bool expected;
        ParticipantStatus statusAfter;
    };
    const std::vector<Case> cases = {
        {"fresh", 1, kCredential, true, ParticipantStatus::approved},
        {"exactly 30 s", 30, kCredential, true, ParticipantStatus::approved},
        {"31 s", 31, kCredential, false, ParticipantStatus::pending},
        {"wrong credential", 1, kOther, false, ParticipantStatus::approved},
        {"stale and wrong credential", 31, kOther, false, ParticipantStatus::approved},
    };
    for (const auto& c : cases) {
        ParticipantRegistry r(clock);
        r.registerDevice("d", kCredential, "Ann", "", Channel::bluetooth, Trust::alwaysAllowed, "", Rejoin::fresh,
                         kStart);
        EXPECT_EQ(r.access("d", c.credential, Channel::usb, kStart + c.after), c.expected) << c.what;
        const ControllerParticipant* entry = r.find("d");
        EXPECT_EQ(entry->status, c.statusAfter) << c.what;
        EXPECT_EQ(entry->seen, c.expected ? kStart + c.after : kStart) << c.what;
        EXPECT_EQ(entry->channel, c.expected ? Channel::usb : Channel::bluetooth) << c.what;
        if (c.expected) {
            EXPECT_EQ(entry->approvedAt, kStart + c.after) << c.what;
        }
        // A device sent back to waiting by silence does not appear among the
        // waiting until it registers again.
        EXPECT_TRUE(r.pending(kStart + c.after).empty()) << c.what;
    }
    EXPECT_FALSE(registry.access("nobody", kCredential, Channel::network));
    join("pending", kStart);
    EXPECT_FALSE(registry.access("pending", kCredential, Channel::network, kStart + 1));
    join("gone", kStart, Trust::alwaysAllowed);
    registry.leave("gone", kCredential);
    EXPECT_FALSE(registry.access("gone", kCredential, Channel::network, kStart + 1));
}

// Every poll of every device carries the room's list, so its text is kept
// and handed out again until what it says changes. Each step here changes
// the registry or the time and says whether the list now says something
// else; whatever the step, the kept text must be what the list says now.
TEST_F(RegistryTest, TheActiveListsTextIsWrittenAgainExactlyWhenWhatItSaysChanges) {
    join("ann", kStart, Trust::alwaysAllowed);
    join("bob", kStart, Trust::alwaysAllowed, "", Rejoin::fresh, kOther, Channel::bluetooth, "Bob");
    double now = kStart;
    auto said = [&] {
        Json list = Json::array();
        for (const ControllerParticipant& entry : registry.active(now)) list.push_back(entry.object(now));
        return json::dump(list);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool changes;
    };
    const std::vector<Step> steps = {
        {"a poll only refreshes when the device was seen",
         [&] {
             now += 1;
             ASSERT_TRUE(registry.access("ann", kCredential, Channel::network, now));
         },
         false},
        {"a device starts drawing", [&] { registry.drawing("ann", now); }, true},
        {"it draws on within the window", [&] { registry.drawing("ann", now += 0.5); }, false},
        {"its drawing lapses with time", [&] { now += ParticipantRegistry::drawingWindow; }, true},
        {"a device comes back over another channel",
         [&] { ASSERT_TRUE(registry.access("ann", kCredential, Channel::usb, now)); }, true},
        {"a device joins",
         [&] { join("cat", now, Trust::alwaysAllowed, "", Rejoin::fresh, kCredential, Channel::network, "Cat"); },
         true},
        {"a device waiting for the presenter is not listed", [&] { join("dan", now); }, false},
        {"the presenter lets it in", [&] { registry.approve("dan", now); }, true},
        {"a device leaves", [&] { ASSERT_TRUE(registry.leave("cat", kCredential)); }, true},
        {"the presenter removes one", [&] { registry.remove("dan", now); }, true},
        {"silence ends a device's turn",
         [&] {
             // Past every link's window of activity, short of going stale.
             now += 25;
             ASSERT_TRUE(registry.access("ann", kCredential, Channel::network, now));
         },
         true},
        {"nothing happens", [] {}, false},
    };
    std::shared_ptr<const std::string> before = registry.activeText(now);
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, said());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const std::shared_ptr<const std::string> after = registry.activeText(now);
        ASSERT_TRUE(after);
        EXPECT_EQ(*after, said());
        EXPECT_EQ(after != before, step.changes);
        before = after;
    }
}

TEST_F(RegistryTest, LeaveAndResume) {
    join("d", kStart, Trust::askPresenter, "CODE");
    registry.approve("d", kStart);
    registry.drawing("d", kStart);
    ASSERT_TRUE(registry.leave("d", kCredential));
    EXPECT_EQ(registry.find("d")->status, ParticipantStatus::approved);
    EXPECT_FALSE(registry.find("d")->object(kStart)["drawing"].get<bool>());
    EXPECT_EQ(join("d", kStart + 1, Trust::askPresenter, "CODE"), AdmissionStatus::disconnected);
    EXPECT_EQ(registry.admission("d", kCredential), AdmissionStatus::disconnected);
    EXPECT_TRUE(registry.active(kStart + 1).empty());
    EXPECT_EQ(join("d", kStart + 2, Trust::askPresenter, "CODE", Rejoin::resume), AdmissionStatus::approved);
    EXPECT_FALSE(registry.find("d")->paused);
    EXPECT_EQ(ids(registry.active(kStart + 2)), std::vector<std::string>{"d"});
    EXPECT_FALSE(registry.leave("nobody", kCredential));
}

TEST_F(RegistryTest, RemovedIsDeniedUntilItAsksAgainOrIsForgotten) {
    join("d", kStart);
    registry.approve("d", kStart);
    registry.remove("d");
    // Trust and resumption do not get round the presenter's answer.
    EXPECT_EQ(join("d", kStart + 1, Trust::alwaysAllowed), AdmissionStatus::denied);
    EXPECT_EQ(join("d", kStart + 1, Trust::askPresenter, "", Rejoin::resume), AdmissionStatus::denied);
    EXPECT_EQ(registry.admission("d", kCredential), AdmissionStatus::denied);
    EXPECT_FALSE(registry.access("d", kCredential, Channel::network, kStart + 1));
    registry.approve("d", kStart + 1);
    EXPECT_EQ(registry.find("d")->status, ParticipantStatus::denied);
    registry.forget("d");
    EXPECT_EQ(registry.admission("d", kCredential), AdmissionStatus::nameRequired);
    EXPECT_EQ(join("d", kStart + 2), AdmissionStatus::pending);
}

TEST_F(RegistryTest, UnknownIdsChangeNothing) {
    join("d", kStart);
    auto before = *registry.find("d");
    registry.approve("x", kStart);
    registry.remove("x");
    registry.forget("x");
    registry.drawing("x", kStart);
    registry.disconnected("x");
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(*registry.find("d"), before);
    EXPECT_EQ(registry.admission("x", kCredential), AdmissionStatus::nameRequired);
}

TEST_F(RegistryTest, ActiveAndPendingLists) {
    join("wifi-fresh", kStart + 7.1, Trust::alwaysAllowed);
    join("wifi-old", kStart + 7, Trust::alwaysAllowed);
    join("ble", kStart, Trust::alwaysAllowed, "", Rejoin::fresh, kCredential, Channel::bluetooth);
    join("ble-old", kStart - 5.01, Trust::alwaysAllowed, "", Rejoin::fresh, kCredential, Channel::bluetooth);
    join("waiting", kStart - 19.9);
    join("waiting-old", kStart - 20);
    const double now = kStart + 10;
    EXPECT_EQ(ids(registry.active(now)), (std::vector<std::string>{"ble", "wifi-fresh"}));
    EXPECT_EQ(ids(registry.pending(now)), std::vector<std::string>{"waiting"});
    registry.disconnected("ble");
    registry.disconnected("waiting");
    EXPECT_EQ(ids(registry.active(now)), std::vector<std::string>{"wifi-fresh"});
    EXPECT_TRUE(registry.pending(now).empty());
    // After a disconnect the next register counts as stale.
    EXPECT_EQ(join("ble", now, Trust::askPresenter, "", Rejoin::fresh, kCredential, Channel::bluetooth),
              AdmissionStatus::pending);
}

TEST_F(RegistryTest, ListsAreSortedByCodePoint) {
    for (const char* id : {"b", "\u00e9", "B", "a", "Z", "\U0001F600", "aa"}) join(id, kStart);
    EXPECT_EQ(ids(registry.pending(kStart)),
              (std::vector<std::string>{"B", "Z", "a", "aa", "b", "\u00e9", "\U0001F600"}));
}

TEST_F(RegistryTest, ParticipantObject) {
    join("d", kStart, Trust::askPresenter, "CODE");
    registry.drawing("d", kStart);
    const ControllerParticipant& p = *registry.find("d");
    Json expected = {{"id", "d"},           {"name", "Ann"},  {"device", "iPhone"}, {"channel", "Wi-Fi / network"},
                     {"status", "pending"}, {"drawing", true}};
    EXPECT_EQ(p.object(kStart), expected);
    EXPECT_TRUE(p.object(kStart + 1.49)["drawing"].get<bool>());
    EXPECT_FALSE(p.object(kStart + 1.5)["drawing"].get<bool>());
    registry.drawing("d", kStart);
    registry.disconnected("d");
    EXPECT_FALSE(registry.find("d")->object(kStart)["drawing"].get<bool>());
}

TEST_F(RegistryTest, ResumeOnlyOnALinkThatResumes) {
    struct Case {
        const char* what;
        Channel channel;
        double after;
        Trust remembered;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"within the window", Channel::bluetooth, 30, Trust::askPresenter, true},
        {"past the window", Channel::bluetooth, 31, Trust::askPresenter, false},
        {"clock moved back", Channel::bluetooth, -1, Trust::askPresenter, false},
        {"remembered, long after", Channel::bluetooth, 100000, Trust::alwaysAllowed, true},
        {"over Wi-Fi", Channel::network, 1, Trust::alwaysAllowed, false},
        {"over the cable", Channel::usb, 1, Trust::alwaysAllowed, false},
        {"the canvas window", Channel::local, 1, Trust::alwaysAllowed, false},
    };
    for (const auto& c : cases) {
        ParticipantRegistry r(clock);
        r.registerDevice("d", kCredential, "Ann", "", c.channel, Trust::alwaysAllowed, "OLD", Rejoin::fresh, kStart);
        EXPECT_EQ(r.resume("d", "NEW", c.remembered, kStart + c.after), c.expected) << c.what;
        const ControllerParticipant* entry = r.find("d");
        EXPECT_EQ(entry->pairingCode, c.expected ? "NEW" : "OLD") << c.what;
        EXPECT_EQ(entry->seen, c.expected ? kStart + c.after : kStart) << c.what;
        EXPECT_EQ(entry->approvedAt, kStart) << c.what;
    }
    join("waiting", kStart, Trust::askPresenter, "", Rejoin::fresh, kCredential, Channel::bluetooth);
    EXPECT_FALSE(registry.resume("waiting", "X", Trust::alwaysAllowed, kStart));
    join("left", kStart, Trust::alwaysAllowed, "", Rejoin::fresh, kCredential, Channel::bluetooth);
    registry.leave("left", kCredential);
    EXPECT_FALSE(registry.resume("left", "X", Trust::alwaysAllowed, kStart));
    EXPECT_FALSE(registry.resume("nobody", "X", Trust::alwaysAllowed, kStart));
}

TEST_F(RegistryTest, ConnectionDescriptionAndWhatDevicesAreSentOfTheChannel) {
    // Devices read the channel's wire name in the participants list, and the
    // presenter reads the description: neither may follow a rename of the
    // other.
    struct Case {
        Channel channel;
        std::string expected;
        std::string wire;
    };
    const std::vector<Case> cases = {
        {Channel::local, "Vellora Canvas", "This Mac"},
        {Channel::network, "iPhone \u00B7 Wi-Fi", "Wi-Fi / network"},
        {Channel::bluetooth, "iPhone \u00B7 Bluetooth", "Bluetooth"},
        {Channel::usb, "iPhone \u00B7 USB", "USB"},
    };
    for (const auto& c : cases) {
        ControllerParticipant p;
        p.device = "iPhone";
        p.channel = c.channel;
        EXPECT_EQ(p.connectionDescription(), c.expected) << c.wire;
        EXPECT_EQ(p.object(kStart)["channel"], c.wire) << c.expected;
    }
}

TEST_F(RegistryTest, ActiveWindowFollowsTheChannelTheDeviceWasLastHeardOn) {
    // A device that moved from Bluetooth to Wi-Fi is held to Wi-Fi's window.
    join("d", kStart, Trust::alwaysAllowed, "", Rejoin::fresh, kCredential, Channel::bluetooth);
    EXPECT_EQ(ids(registry.active(kStart + 10)), std::vector<std::string>{"d"});
    ASSERT_TRUE(registry.access("d", kCredential, Channel::network, kStart + 10));
    EXPECT_EQ(registry.find("d")->channel, Channel::network);
    EXPECT_EQ(ids(registry.active(kStart + 12.9)), std::vector<std::string>{"d"});
    EXPECT_TRUE(registry.active(kStart + 13).empty());
}

TEST_F(RegistryTest, ForgetLocalCanvasKeepsOtherDevices) {
    join("local-1", kStart, Trust::alwaysAllowed, "", Rejoin::fresh, kCredential, Channel::local);
    join("local-2", kStart, Trust::askPresenter, "", Rejoin::fresh, kCredential, Channel::local);
    join("phone", kStart, Trust::alwaysAllowed);
    registry.forgetLocalCanvas();
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_NE(registry.find("phone"), nullptr);
}

TEST_F(RegistryTest, ApproveOnlyMovesWaitingDevices) {
    join("d", kStart);
    registry.approve("d", kStart + 5);
    EXPECT_EQ(registry.find("d")->status, ParticipantStatus::approved);
    EXPECT_EQ(registry.find("d")->approvedAt, kStart + 5);
    EXPECT_EQ(registry.find("d")->seen, kStart);
    registry.approve("d", kStart + 9);
    EXPECT_EQ(registry.find("d")->approvedAt, kStart + 5);
}

}  // namespace
}  // namespace vel
