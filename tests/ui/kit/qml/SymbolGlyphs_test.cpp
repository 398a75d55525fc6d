#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/kit/SymbolCatalog.h"

namespace vel::kit {
namespace {

// A name whose glyph the installed font lacks would be drawn as an empty box.
TEST(SymbolGlyphsTest, EveryMappedSymbolHasAGlyphInTheInstalledFont) {
    const std::string file(symbols::fontFile);
    ASSERT_TRUE(std::filesystem::exists(file)) << "fonts-material-design-icons-iconfont is missing";
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0);
    EXPECT_EQ(std::string(face->family_name ? face->family_name : ""), std::string(symbols::fontFamily));
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);
    for (const SymbolRow& row : symbols::rows()) {
        const FT_UInt index = FT_Get_Char_Index(face, row.codepoint);
        EXPECT_NE(index, 0u) << row.name << " (" << row.icon << ") has no glyph";
        if (index == 0) continue;
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP), 0) << row.name;
        EXPECT_EQ(face->glyph->format, FT_GLYPH_FORMAT_OUTLINE) << row.name;
        EXPECT_GT(face->glyph->outline.n_points, 0) << row.name << " draws nothing";
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace
}  // namespace vel::kit
