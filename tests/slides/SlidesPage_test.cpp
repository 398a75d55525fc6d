#include "slides/SlidesPage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vel {
namespace {

struct AddressCase {
    std::string address;
    std::optional<SlidesPage> page;
};

const std::string base = "https://docs.google.com";

SlidesPage page(std::string document, bool presenting) {
    return SlidesPage{std::move(document), presenting};
}

TEST(SlidesPage, ReadsTheDocumentAndKindOfEveryAddressForm) {
    const AddressCase cases[] = {
        {base + "/presentation/d/ABC_12-x/edit", page("presentation/d/ABC_12-x", false)},
        {base + "/presentation/d/ABC_12-x/present?slide=id.p3&x=1#slide=2", page("presentation/d/ABC_12-x", true)},
        {base + "/presentation/d/ABC/localpresent", page("presentation/d/ABC", true)},
        {base + "/presentation/d/ABC/preview", page("presentation/d/ABC", true)},
        {base + "/presentation/u/1/d/ABC/present", page("presentation/d/ABC", true)},
        {base + "/presentation/u/-2/d/ABC/edit", page("presentation/d/ABC", false)},
        {base + "/presentation/u/x/d/ABC/present", std::nullopt},
        {base + "/presentation/u/1/d/ABC", std::nullopt},
        {base + "/presentation/u/99999999999999999999/d/ABC/present", std::nullopt},
        {base + "/presentation/d/e/2PACX-1v/pub", page("presentation/d/e/2PACX-1v", true)},
        {base + "/presentation/u/0/d/e/2PACX-1v/embed", page("presentation/d/e/2PACX-1v", true)},
        {base + "//presentation//d/ABC/present/", page("presentation/d/ABC", true)},
        {base + "/presentation/d/%41BC/present", page("presentation/d/ABC", true)},
        {base + ":443/presentation/d/ABC/present", page("presentation/d/ABC", true)},
        {base + ":8443/presentation/d/ABC/present", std::nullopt},
        {base + ":/presentation/d/ABC/present", page("presentation/d/ABC", true)},
        {"http://docs.google.com/presentation/d/ABC/present", std::nullopt},
        {"HTTPS://docs.google.com/presentation/d/ABC/present", std::nullopt},
        {"https://user@docs.google.com/presentation/d/ABC/present", std::nullopt},
        {"https://user:secret@docs.google.com/presentation/d/ABC/present", std::nullopt},
        {"https://evil.example/presentation/d/ABC/present", std::nullopt},
        {"https://docs.google.com.evil.example/presentation/d/ABC/present", std::nullopt},
        {"https://Docs.Google.com/presentation/d/ABC/present", std::nullopt},
        {base + "/presentation/d/ABC/present/extra", std::nullopt},
        {base + "/presentation/d/ABC", std::nullopt},
        {base + "/presentation/d/ABC/view", std::nullopt},
        {base + "/presentation/d/A.BC/present", std::nullopt},
        {base + "/presentation/d/A BC/present", std::nullopt},
        {base + "/presentation/d/A%20BC/present", std::nullopt},
        {base + "/presentation/d/Ab\xc3\xa9/present", std::nullopt},
        {base + "/presentation/d/Ab%C3%A9/present", std::nullopt},
        {base + "/presentation/d/ABC/pres%2", std::nullopt},
        {base + "/presentation/x/ABC/present", std::nullopt},
        {base + "/document/d/ABC/edit", std::nullopt},
        {"", std::nullopt},
        {"docs.google.com/presentation/d/ABC/present", std::nullopt},
        {base + "/presentation/d/" + std::string(5000, 'A') + "/present", std::nullopt},
    };
    for (const AddressCase& c : cases) EXPECT_EQ(SlidesPage::parse(c.address), c.page) << c.address;
}

TEST(SlidesPage, ResolvesOnlyAFocusedPageOfTheWindowsOwnDocument) {
    const std::string editA = base + "/presentation/d/A/edit";
    const std::string presentA = base + "/presentation/u/0/d/A/present";
    const std::string presentB = base + "/presentation/d/B/present";
    struct Case {
        std::optional<std::string> window;
        std::optional<std::string> focused;
        std::optional<SlidesPage> page;
    };
    const Case cases[] = {
        {editA, presentA, page("presentation/d/A", true)},
        {presentA, editA, page("presentation/d/A", false)},
        {editA, presentB, std::nullopt},
        {editA, std::nullopt, std::nullopt},
        {std::nullopt, presentA, std::nullopt},
        {"about:blank", presentA, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SlidesPage::resolve(c.window, c.focused), c.page)
            << c.window.value_or("-") << " / " << c.focused.value_or("-");
}

}  // namespace
}  // namespace vel
