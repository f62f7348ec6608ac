// The name tables' helpers: the hash of a name and the filter of new names
// that the parser keeps in front of the program-wide tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "front_end/model.h"
#include "front_end/name_filter.h"

namespace quilm_test {
namespace {

// Names of every length up to 40 from bytes of every range, the high half included.
std::string Name_of_length(std::size_t length) {
  std::string name;
  for (std::size_t i = 0; i < length; ++i) name += static_cast<char>((i * 37 + 0x41) % 256);
  return name;
}

// The hash reads every byte of the name and none after it: a byte changed
// anywhere in the name changes it, bytes changed after the name do not.
TEST(NameTables, HashReadsExactlyTheName) {
  for (std::size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    const std::string name = Name_of_length(length);
    const std::uint32_t hash = quilm::Hash_name(name);
    for (const char after : {'\0', ' ', '\r', 'x', '\xff'}) {
      const std::string longer = name + std::string(8, after);
      EXPECT_EQ(quilm::Hash_name(std::string_view(longer).substr(0, length)), hash);
    }
    for (std::size_t at = 0; at < length; ++at) {
      for (const unsigned flip : {0x01U, 0x80U, 0xFFU}) {
        std::string changed = name;
        changed[at] = static_cast<char>(static_cast<unsigned char>(changed[at]) ^ flip);
        EXPECT_NE(quilm::Hash_name(changed), hash) << "byte " << at << " flipped by " << flip;
      }
    }
    // A name one byte longer, its last byte zero, is another name.
    if (length < 40) {
      EXPECT_NE(quilm::Hash_name(name + '\0'), hash);
    }
  }
}

// The filter finds, through the batch and the table, the one record of every
// name appended, and no name never appended; when it ends, the table holds
// every record of the list, whatever the list's length.
TEST(NameTables, FilterFindsEveryNameAndLeavesTheTableComplete) {
  for (const int count : {1, 8, 9, 16, 17, 25, 48, 49, 97, 1000, 20000}) {
    SCOPED_TRACE(count);
    quilm::Empty_model();
    quilm::Program &program = quilm::The_program();
    // Each name is followed by the colon that ends a label's name in a source.
    std::vector<std::string> defined;
    std::vector<std::string_view> names;
    for (int i = 0; i < count; ++i)
      defined.push_back(std::string(1, 'n').append(std::to_string(i * 7919)) + ':');
    for (const std::string &text : defined)
      names.push_back(std::string_view(text).substr(0, text.size() - 1));
    {
      quilm::NameFilter<quilm::LabelDef> filter(program.labels);
      for (int i = 0; i < count; ++i) {
        const std::string_view name = names[static_cast<std::size_t>(i)];
        const quilm::LabelDef *found = filter.Find_or_append(name, [&] {
          auto *label = program.arena.New<quilm::LabelDef>();
          label->name.first = name.data();
          label->line = i;
          return label;
        });
        ASSERT_EQ(found, nullptr) << name;
        // The names just appended, still in the batch, and the first ones.
        for (const int back : {0, 1, 5, 15, 16, 17, i}) {
          if (back > i) continue;
          const quilm::LabelDef *label = filter.Find(names[static_cast<std::size_t>(i - back)]);
          ASSERT_NE(label, nullptr) << i << " back " << back;
          ASSERT_EQ(label->line, i - back);
        }
        ASSERT_EQ(filter.Find(std::string(1, 'm').append(std::to_string(i))), nullptr);
      }
      // Every name, through the filter that the table's growths set the bits of.
      for (const std::string_view name : names) ASSERT_NE(filter.Find(name), nullptr) << name;
    }
    ASSERT_EQ(program.labels.count, static_cast<std::uint32_t>(count));
    if (count > static_cast<int>(quilm::kWalkedListLength)) {
      ASSERT_NE(program.labels.names, nullptr);
      EXPECT_EQ(program.labels.names->used, program.labels.count);
    }
    for (const quilm::LabelDef *label = program.labels.head; label != nullptr; label = label->next)
      ASSERT_EQ(quilm::Find_by_name(program.labels, label->name), label);
    EXPECT_EQ(quilm::Find_by_name(program.labels, std::string_view("n1")), nullptr);
  }
  quilm::Empty_model();
}

// A list keeps no pointer to its last record: a short one is walked to it,
// a longer one keeps it in its table. However the records are appended (one
// way or taking turns), across the length at which the list gets its table,
// the list holds them in order, its last record is the last appended and a
// search finds the first of each name.
TEST(NameTables, ListsKeepTheirOrderAndLastRecord) {
  enum class Way { Plain, Named, Found_or_appended, In_turn };
  for (const Way way : {Way::Plain, Way::Named, Way::Found_or_appended, Way::In_turn}) {
    for (const int count : {0, 1, 7, 8, 9, 16, 17, 40}) {
      SCOPED_TRACE(count);
      SCOPED_TRACE(static_cast<int>(way));
      quilm::Empty_model();
      quilm::Program &program = quilm::The_program();
      quilm::List<quilm::CallRef> list;
      std::vector<std::string> names;
      for (int i = 0; i < count; ++i) names.push_back(std::string(1, 'n').append(std::to_string(i)));
      std::vector<const quilm::CallRef *> appended;
      for (int i = 0; i < count; ++i) {
        auto *label = program.arena.New<quilm::CallRef>();
        label->name = names[static_cast<std::size_t>(i)];
        label->line = i;
        const Way now = way == Way::In_turn ? static_cast<Way>(i % 3) : way;
        if (now == Way::Plain && list.names == nullptr) {
          list.Append(label);
        } else if (now == Way::Found_or_appended) {
          ASSERT_EQ(quilm::Find_or_append_named(list, label->name, [&] { return label; }), nullptr);
          ASSERT_EQ(quilm::Find_or_append_named(list, label->name,
                                                [] { return static_cast<quilm::CallRef *>(nullptr); }),
                    label);
        } else {
          quilm::Append_named(list, label);
        }
        appended.push_back(label);
        ASSERT_EQ(list.Last(), label);
      }
      ASSERT_EQ(list.count, static_cast<std::uint32_t>(count));
      std::vector<const quilm::CallRef *> walked;
      for (const quilm::CallRef *label = list.head; label != nullptr; label = label->next)
        walked.push_back(label);
      EXPECT_EQ(walked, appended);
      if (count == 0) {
        EXPECT_EQ(list.Last(), nullptr);
      }
      for (const quilm::CallRef *label : appended) ASSERT_EQ(quilm::Find_by_name(list, label->name), label);
      // A repeat appended last is the last record, but not the one found.
      if (count > 0) {
        auto *repeat = program.arena.New<quilm::CallRef>();
        repeat->name = names[0];
        quilm::Append_named(list, repeat);
        EXPECT_EQ(list.Last(), repeat);
        EXPECT_EQ(quilm::Find_by_name(list, repeat->name), appended[0]);
      }
    }
  }
  quilm::Empty_model();
}

// A table that doubles places every record again where a probe from its
// hash finds it, and nothing else, and sets the marks of each record's hash
// and no others. Runs of slots near the table's end wrap
// into its first slots and, doubled, their records may go to the new half's
// end and wrap again: records are placed there on purpose, by their hashes,
// around the sizes from which a table grows within its own storage (on small
// pages, then on huge ones), in runs short and longer than the ones that
// growth sets aside.
TEST(NameTables, GrowthPlacesEveryRecordWhereAProbeFindsIt) {
  struct Case {
    const char *what;
    std::uint32_t high_at_end; // records hashed to the last slot whose doubled place is the new half's last
    std::uint32_t run_at_end;  // then records that stay in the old half's last slot, wrapping into the first
    std::uint32_t first_slots; // records hashed to the first slot, behind the wrapped ones
    std::uint32_t spread;      // records of spread hashes
  };
  const Case cases[] = {
      {"spread only", 0, 0, 0, 60000},
      {"one record leaving the last slot, one wrapped", 1, 1, 0, 0},
      {"short wrapped run", 10, 10, 5, 60000},
      {"wrapped run that the growth sets aside whole", 30, 30, 4, 50000},
      {"wrapped run too long to set aside", 100, 100, 50, 50000},
      {"long runs, few records", 300, 300, 300, 0},
  };
  for (const std::size_t doublings :
       {std::size_t{8}, std::size_t{9}, std::size_t{12}, std::size_t{13}, std::size_t{14}, std::size_t{15}}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(doublings);
      SCOPED_TRACE(c.what);
      quilm::NameTable table;
      table.Grow();
      for (std::size_t k = 0; k < doublings; ++k) table.Grow();
      const std::size_t size = table.mask + 1;
      std::vector<std::uint32_t> hashes;
      for (std::uint32_t k = 0; k < c.high_at_end; ++k)
        hashes.push_back(static_cast<std::uint32_t>(2 * size - 1));
      for (std::uint32_t k = 0; k < c.run_at_end; ++k) hashes.push_back(static_cast<std::uint32_t>(size - 1));
      for (std::uint32_t k = 0; k < c.first_slots; ++k) hashes.push_back(static_cast<std::uint32_t>(size));
      // At most half full, however small the table.
      const auto spread = std::min(c.spread, static_cast<std::uint32_t>(size / 2));
      for (std::uint32_t k = 0; k < spread; ++k) hashes.push_back(k * 2654435761U);
      std::vector<int> records(hashes.size());
      for (std::size_t k = 0; k < hashes.size(); ++k) {
        std::size_t i = hashes[k] & table.mask;
        while (table.slots[i].record != nullptr) i = (i + 1) & table.mask;
        table.slots[i] = {hashes[k], 1, &records[k]};
        ++table.used;
      }
      ASSERT_FALSE(table.Full_before_one_more());
      // Twice, each checked: a growth within the storage and one out of it, or two within.
      for (const std::size_t grown : {2 * size, 4 * size}) {
        SCOPED_TRACE(grown);
        // Marks of a filter's size for the first growth, of one word for the second.
        const std::size_t words = grown == 2 * size ? grown / 8 : 1;
        std::vector<std::uint64_t> set(words);
        std::vector<std::uint64_t> expected(words);
        const quilm::NameTable::Marks marks{set.data(), words - 1};
        table.Grow(&marks);
        for (const std::uint32_t hash : hashes) quilm::NameTable::Marks{expected.data(), words - 1}.Set(hash);
        ASSERT_EQ(set, expected);
        ASSERT_EQ(table.mask + 1, grown);
        std::size_t taken = 0;
        for (std::size_t i = 0; i <= table.mask; ++i) taken += table.slots[i].record != nullptr ? 1 : 0;
        ASSERT_EQ(taken, hashes.size());
        ASSERT_EQ(table.used, hashes.size());
        for (std::size_t k = 0; k < hashes.size(); ++k) {
          std::size_t i = hashes[k] & table.mask;
          while (table.slots[i].record != &records[k]) {
            ASSERT_NE(table.slots[i].record, nullptr) << "record " << k << " of hash " << hashes[k];
            i = (i + 1) & table.mask;
          }
          ASSERT_EQ(table.slots[i].hash, hashes[k]);
        }
      }
    }
  }
}

} // namespace
} // namespace quilm_test
