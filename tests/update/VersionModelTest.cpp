// Version numbers, content file entries, logical names and the language-asset rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/LogCapture.h"
#include "update/model/ResourceBase.h"
#include "update/model/ResourceInfo.h"
#include "update/model/ResourceVersionInfo.h"
#include "update/model/VersionFile.h"

namespace Kelo {
namespace {

// One row of the parsing table: the raw text, the text kept after trimming, the three numbers and
// whether the whole counts as valid. The numbers are checked for invalid texts too, because a bad
// piece becomes 0 while its neighbours keep their values.
struct VersionCase {
    const char* text;
    const char* stored;
    int major, minor, revision;
    bool valid;
};
// Missing pieces are allowed and read as 0, but an empty piece is not: "1.2" is valid, while
// "1.2." has an empty third piece and is invalid. 99999999999 does not fit an int, so major
// becomes 0 and minor is still read as 1. A minus sign makes its piece malformed.
constexpr VersionCase kVersionCases[] = {
    {"1.2", "1.2", 1, 2, 0, true},
    {"1.2.3.4", "1.2.3.4", 1, 2, 3, true},
    {"  1.2.3 \r\n", "1.2.3", 1, 2, 3, true},
    {"\t7\n", "7", 7, 0, 0, true},
    {"1.x.3", "1.x.3", 1, 0, 3, false},
    {"1..2", "1..2", 1, 0, 2, false},
    {"1.2.", "1.2.", 1, 2, 0, false},
    {"99999999999.1", "99999999999.1", 0, 1, 0, false},
    {"-1.0.0", "-1.0.0", 0, 0, 0, false},
    {" \r\n", "", 0, 0, 0, false},
    {"1.2.3.x", "1.2.3.x", 1, 2, 3, true},  // pieces past the third are not read
};

TEST(ResourceVersionInfo, ParsesTrimmedText) {
    for (const auto& c : kVersionCases) {
        SCOPED_TRACE(c.text);
        ResourceVersionInfo v(c.text);
        EXPECT_EQ(v.Version(), c.stored);
        EXPECT_EQ(v.Major(), c.major);
        EXPECT_EQ(v.Minor(), c.minor);
        EXPECT_EQ(v.Revision(), c.revision);
        EXPECT_EQ(v.IsValid(), c.valid) << v.Problem();
    }
    // A default-constructed version has empty text and three zeros.
    ResourceVersionInfo none;
    EXPECT_EQ(none.Version(), "");
    EXPECT_EQ(none.Major() + none.Minor() + none.Revision(), 0);
}

struct OrderCase {
    const char* a;
    const char* b;
    bool aNewer;
};
// The rows separate numeric from text order: as text "1.10.0" would sort before "1.9.9", but 10 is
// greater than 9. "1.2" and "1.2.0" count as the same version, so the first is not newer.
constexpr OrderCase kOrderCases[] = {
    {"1.10.0", "1.9.9", true},  {"1.9.9", "1.10.0", false}, {"2.0.0", "2.0.0", false},
    {"1.2", "1.2.0", false},    {"1.0.1", "1.0.0", true},   {"2.0.0", "1.99.99", true},
    {"0.0.1", "0.1.0", false},
};

TEST(ResourceVersionInfo, OrdersNumerically) {
    for (const auto& c : kOrderCases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        ResourceVersionInfo a(c.a), b(c.b);
        EXPECT_EQ(a.IsNewVersion(b), c.aNewer);
        EXPECT_EQ(a > b, c.aNewer);
    }
    // A null argument counts as older than any version, even 0.0.0.
    EXPECT_TRUE(ResourceVersionInfo("0.0.0").IsNewVersion(nullptr));
    // Equality looks at the three numbers and not at the stored text, which differs here.
    EXPECT_EQ(ResourceVersionInfo("1.2"), ResourceVersionInfo("1.2.0"));
}

// One well-formed line, made of path, hash and size with "|" between them, and what it must parse
// to. fullName is the path as written, while name has the hash cut out.
struct EntryCase {
    const char* line;
    const char* name;
    const char* hash;
    int size;
    const char* fullName;
};
// For a .pack path the hash comes from the file name and the second field is ignored:
// "ui/main_3f2a.pack|x|1024" gives 3f2a, not x. Other files keep their path and take the second
// field. Fields after the third are ignored, and a size of 0 is allowed.
constexpr EntryCase kEntryCases[] = {
    {"ui/main_3f2a.pack|x|1024", "ui/main.pack", "3f2a", 1024, "ui/main_3f2a.pack"},
    {"lua/boot.bytes|9c1e|77", "lua/boot.bytes", "9c1e", 77, "lua/boot.bytes"},
    {"game/config/cfg_item_ab12.pack|ab12|5|extra|fields", "game/config/cfg_item.pack", "ab12", 5,
     "game/config/cfg_item_ab12.pack"},
    {"windows_00ff.pack|00ff|0", "windows.pack", "00ff", 0, "windows_00ff.pack"},
    {"ui/main_3f2a.pack|x|1024\r", "ui/main.pack", "3f2a", 1024, "ui/main_3f2a.pack"},  // CR LF file
    {"a/..b/c_1.pack||3", "a/..b/c.pack", "1", 3, "a/..b/c_1.pack"},                  // "..b" is a name
};

TEST(ResourceInfo, ParsesEntryLines) {
    for (const auto& c : kEntryCases) {
        SCOPED_TRACE(c.line);
        auto info = ResourceInfo::Parse(c.line);
        ASSERT_TRUE(info.Ok()) << info.Error();
        EXPECT_EQ(info->Name, c.name);
        EXPECT_EQ(info->Hash, c.hash);
        EXPECT_EQ(info->Size, c.size);
        EXPECT_EQ(info->FullName, c.fullName);
        // ofn holds the line exactly as passed in, with its extra fields and even a trailing
        // carriage return, although the size is parsed without that return.
        EXPECT_EQ(info->ofn, c.line);
        EXPECT_EQ(info->ToString(), std::string(c.name) + "_" + c.hash);
    }
}

struct BadEntryCase {
    const char* line;
    const char* error;
};
// The "_" must stand in the file name and have something after it, so neither "ui_x/main.pack" nor
// "ui/main_.pack" has a hash. Sizes must be plain digits that fit an int. A path is refused as
// soon as ".." takes it back to its starting folder or above, which is why "a/.." fails as well.
constexpr BadEntryCase kBadEntries[] = {
    {"ui/main_3f2a.pack|x", "entry has 2 field(s), needs 3"},
    {"", "entry has 1 field(s), needs 3"},
    {"ui/main.pack|x|10", "'ui/main.pack' has no \"_<hash>\" before \".pack\""},
    {"ui/main_.pack|x|10", "'ui/main_.pack' has no \"_<hash>\" before \".pack\""},
    {"ui_x/main.pack|x|10", "'ui_x/main.pack' has no \"_<hash>\" in its file name"},
    {"a.bytes|h|-1", "size '-1' is not a byte count"},
    {"a.bytes|h|12kb", "size '12kb' is not a byte count"},
    {"a.bytes|h|", "size '' is not a byte count"},
    {"a.bytes|h|99999999999", "size '99999999999' is not a byte count"},
    {"../x_1.pack|x|1", "unsafe path '../x_1.pack': climbs out of its folder"},
    {"a/../../b.bytes|h|1", "unsafe path 'a/../../b.bytes': climbs out of its folder"},
    {"a/..|h|1", "unsafe path 'a/..': climbs out of its folder"},
    {"/etc/passwd|h|1", "unsafe path '/etc/passwd': absolute"},
    {"a\\..\\b.bytes|h|1", "unsafe path 'a\\..\\b.bytes': backslash"},
    {"C:x.bytes|h|1", "unsafe path 'C:x.bytes': drive letter"},
    {"|h|1", "unsafe path '': empty"},
};

TEST(ResourceInfo, RejectsMalformedAndUnsafeLines) {
    for (const auto& c : kBadEntries) {
        SCOPED_TRACE(c.line);
        auto info = ResourceInfo::Parse(c.line);
        ASSERT_FALSE(info.Ok());
        EXPECT_EQ(info.Error(), c.error);
    }
}

struct NameCase {
    const char* path;
    const char* logical;
};
// Here the text from the last "_" to the last "." is dropped with no regard for folders, and a
// path without such a pair comes back unchanged. Parse is stricter: it looks for "_" in the file
// name alone and fails when there is none.
constexpr NameCase kNameCases[] = {
    {"ui/main_3f2a.pack", "ui/main.pack"},
    {"ui/main.pack", "ui/main.pack"},
    {"a_b/c.pack", "a.pack"},  // the last "_" of the whole path
    {"a.b_c", "a.b_c"},        // "_" after the last "."
    {"noext_abc", "noext_abc"},
    {"", ""},
    {"game/config/cfg_item_ab12.pack", "game/config/cfg_item.pack"},
};

TEST(ResourceInfo, GetNameWithoutHash) {
    for (const auto& c : kNameCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResourceInfo::GetNameWithoutHash(c.path), c.logical);
    }
}

TEST(ResourceInfo, HasDifferentOldFile) {
    // Both lines give the name a.pack and size 1, so only the hashes, 1 and 2, can make the two
    // entries differ.
    auto a = std::make_shared<ResourceInfo>(*ResourceInfo::Parse("a_1.pack|x|1"));
    auto b = std::make_shared<ResourceInfo>(*ResourceInfo::Parse("a_2.pack|x|1"));
    EXPECT_FALSE(a->HasDifferentOldFile());
    a->OldFile = b;
    EXPECT_TRUE(a->HasDifferentOldFile());
    // Once the hashes are equal the old file no longer counts as different, though it is still
    // attached. With no old file the answer is false as well.
    b->Hash = "1";
    EXPECT_FALSE(a->HasDifferentOldFile());
}

struct LangCase {
    const char* name;
    bool lang;
};
// A name is a language asset when it contains "l10n" and the text after it does not contain
// "common". That is a plain text search, so "commonui.pack" is excluded just like a "common"
// folder. For "l10ncommon" one character past "l10n" is skipped, which leaves "ommon" and no
// match.
constexpr LangCase kLangCases[] = {
    {"lua/l10n/en/main.pack", true},
    {"lua/l10n/common/base.pack", false},
    {"game/res/l10n/zh_cn_12ab.pack", true},
    {"game/res/l10n/commonui.pack", false},
    {"game/common/l10n/en.pack", true},  // "common" before "l10n" does not count
    {"l10ncommon", true},                // the search starts past the separator
    {"x/l10n", true},                    // nothing left to search
    {"game/ui.pack", false},
    {"game/L10N/en.pack", false},        // case-sensitive
};

TEST(ResourceBase, IsLangAsset) {
    for (const auto& c : kLangCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResourceBase::IsLangAsset(c.name), c.lang);
    }
}

TEST(VersionFile, SplitsDownloadedTextAtLineFeeds) {
    auto file = VersionFile::FromText("http://cdn/version_1.txt", "1.0.0\nwindows_ab.pack|ab|3\n");
    // The line feed at the end of the text yields a last, empty line, and lines keeps it.
    EXPECT_EQ(file.lines, (std::vector<std::string>{"1.0.0", "windows_ab.pack|ab|3", ""}));
    EXPECT_EQ(file.Version().Version(), "1.0.0");
    EXPECT_EQ(RemoteVersionFileName("1.2.3"), "version_1.2.3.txt");
}

TEST(VersionFile, BadLinesAreReportedWithFileAndLineAndLeftOut) {
    KeloTest::LogCapture log;
    auto file = VersionFile::FromText("remote/version_2.txt",
                                      "2.x\n"
                                      "windows_ab.pack|ab|3\n"
                                      "\n"
                                      "game/ui_11.pack|11|4\n"
                                      "game/bad.pack|x|4\n"
                                      "../../evil_1.pack|1|4\n"
                                      "game/a.bytes|h|oops\n"
                                      "game/core_22.pack|22|5\n");
    auto entries = file.Entries();
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"windows.pack", "game/ui.pack", "game/core.pack"}));
    // The malformed piece of "2.x" is logged, yet the major number stays usable.
    EXPECT_EQ(file.Version().Major(), 2);
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{
                                "[VersionFile] remote/version_2.txt:5: 'game/bad.pack' has no \"_<hash>\" before "
                                "\".pack\": game/bad.pack|x|4",
                                "[VersionFile] remote/version_2.txt:6: unsafe path '../../evil_1.pack': climbs out of "
                                "its folder: ../../evil_1.pack|1|4",
                                "[VersionFile] remote/version_2.txt:7: size 'oops' is not a byte count: game/a.bytes|h|oops",
                                "[VersionFile] remote/version_2.txt:1: malformed version '2.x': version piece 'x' is "
                                "not a number",
                            }));
}

}  // namespace
}  // namespace Kelo
