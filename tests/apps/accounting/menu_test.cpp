// The main menu file of the accounting application as a user meets it: within one menu (the bar,
// or the entries under one bar item) no two entries share a hot letter, so that Alt+letter or
// the letter in an open menu always reaches one entry; and every entry has one.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kMenuFile = std::string(VN_SOURCE_DIR) + "/apps/accounting/COMENU.PMT";

struct Menu {
  std::string name;
  std::vector<std::string> captions;
};

// The bar (its items unindented) and the entries of each bar item (indented by a tab).
std::vector<Menu> ReadMenus() {
  std::ifstream in(kMenuFile, std::ios::binary);
  std::vector<Menu> menus{{"<bar>", {}}};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const bool entry = line[0] == '\t' || line[0] == ' ';
    const std::string text = line.substr(line.find_first_not_of(" \t"));
    const std::string caption = text.substr(0, text.find(','));
    if (entry) {
      menus.back().captions.push_back(caption);
    } else {
      menus.front().captions.push_back(caption);
      menus.push_back(Menu{caption, {}});
    }
  }
  return menus;
}

char HotLetter(const std::string& caption) {
  const size_t at = caption.find('&');
  if (at == std::string::npos || at + 1 >= caption.size()) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[at + 1])));
}

TEST(AccountingMenuTest, NoTwoEntriesOfOneMenuShareAHotLetter) {
  const std::vector<Menu> menus = ReadMenus();
  ASSERT_GT(menus.size(), 1u) << kMenuFile;
  for (const Menu& menu : menus) {
    SCOPED_TRACE(menu.name);
    std::map<char, std::string> seen;
    for (const std::string& caption : menu.captions) {
      const char letter = HotLetter(caption);
      EXPECT_NE(letter, 0) << caption << " has no hot letter";
      const auto [it, added] = seen.emplace(letter, caption);
      EXPECT_TRUE(added) << caption << " shares its hot letter with " << it->second;
    }
  }
}

}  // namespace
