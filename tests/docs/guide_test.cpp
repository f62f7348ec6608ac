// The language guide agrees with the translator's own tables: its instruction
// table row for row with the instruction set, and its message sections with
// every fixed error text, Russian and English. (Its examples are run by
// guide_examples_test.sh.)
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "common/text.h"
#include "language/opcodes.h"
#include "messages/texts.h"

namespace {

std::string Guide() {
  std::ifstream in(QUILM_GUIDE);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using quilm_test::Utf8;

// A text as the guide writes it: line ends as \n, without the blanks and
// line end at its end.
std::string As_written(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

const char *Kind_word(quilm::OperandKind kind) {
  switch (kind) {
  case quilm::OperandKind::None: return "—";
  case quilm::OperandKind::Constant: return "named value";
  case quilm::OperandKind::Argument: return "argument";
  case quilm::OperandKind::Label: return "label";
  case quilm::OperandKind::Local: return "local variable";
  case quilm::OperandKind::Callee: return "function";
  case quilm::OperandKind::Number: return "number";
  }
  return "?";
}

TEST(Guide, InstructionTableIsTheInstructionSet) {
  const std::string guide = Guide();
  const std::regex row(R"(\n\| `([A-Z0-9]+)` \| 0x([0-9A-F]{2}) \| ([^|]+) \| [^|\n]+ \|)");
  std::vector<std::smatch> rows;
  for (auto it = std::sregex_iterator(guide.begin(), guide.end(), row); it != std::sregex_iterator(); ++it)
    rows.push_back(*it);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(quilm::kOpcodeCount));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const quilm::OpcodeEntry &entry = quilm::OpcodeTable[i];
    SCOPED_TRACE(entry.mnemonic);
    EXPECT_EQ(rows[i][1], entry.mnemonic);
    EXPECT_EQ(std::stoi(rows[i][2], nullptr, 16), entry.opcode);
    EXPECT_EQ(rows[i][3], Kind_word(entry.operand_kind));
  }
}

TEST(Guide, EveryMessageHasItsSection) {
  const std::string guide = Guide();
  std::map<std::string, std::pair<std::string, std::string>> sections;
  const std::regex section(R"(### `(\w+)`\n\n- Russian: `([^`]*)`\n- English: `([^`]*)`\n- Cause: )");
  for (auto it = std::sregex_iterator(guide.begin(), guide.end(), section); it != std::sregex_iterator();
       ++it)
    sections[(*it)[1]] = {(*it)[2], (*it)[3]};
  // Every text before the dumps is a message a person may meet.
  for (const quilm::TextInfo &info : quilm::kTextTable) {
    if (info.name == "Pass1") break;
    SCOPED_TRACE(info.name);
    const auto found = sections.find(std::string(info.name));
    ASSERT_NE(found, sections.end());
    EXPECT_EQ(found->second.first, As_written(Utf8(info.format)));
    EXPECT_EQ(found->second.second, As_written(std::string(info.english)));
  }
}

} // namespace
