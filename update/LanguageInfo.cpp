/*
 * Translates the updater's fixed interface texts from a built-in table, using the Simplified
 * Chinese text itself as the lookup key.
 */
#include "update/LanguageInfo.h"

#include "locale/Locale.h"

namespace Kelo {

namespace {
struct Row {
    std::string_view key, traditional, english;
};
// Keys are compared exactly, including punctuation and spaces, so a changed caller text silently
// loses its translation.
constexpr Row kRows[] = {
    {"正在更新", "正在更新", "Updating"},
    {"加载资源中", "加載資源中", "Loading resources"},
    {"正在重启", "正在重啓", "Restarting"},
    {"有新版本需要更新", "有新版本需要更新", "There is a new version to update"},
    {"，文件大小：", "，文件大小：", ", file size: "},
    {"游戏已有最新版, 请前往下载", "遊戲已有最新版，請前往下載", "The game has the latest version, please go to download"},
    {"提示", "提示", "Warning"},
    {"更新出错：", "更新出錯：", "Update error: "},
    {"确定", "確定", "Confirm"},
    {"取消", "取消", "Cancel"},
    {"重试", "重試", "Retry"},
    {"更新", "更新", "Update"},
    {"正在检测语言", "正在檢測語言", "Detecting language"},
};
}  // namespace

// Language 1 returns the key unchanged, 2 picks the traditional column and every other number
// English; a key without a row comes back as it is.
std::string LanguageInfo::GetContent(int32_t language, std::string_view key) {
    if (language == 1) return std::string(key);
    for (const auto& row : kRows)
        if (row.key == key) return std::string(language == 2 ? row.traditional : row.english);
    return std::string(key);
}

std::string LanguageInfo::GetContent(std::string_view key) { return GetContent(Locale::Instance().language(), key); }

}  // namespace Kelo
