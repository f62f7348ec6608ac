// A small deterministic generator of valid mnemocode programs: globals,
// functions with arguments, local variables, initial values, named values,
// labels, calls and every instruction, with names chosen to tempt collisions.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quilm_test {

class ProgramGenerator {
public:
  explicit ProgramGenerator(std::uint32_t seed) : random_(seed) {}

  std::string Program();

private:
  int Pick(int count) { return static_cast<int>(random_() % static_cast<std::uint32_t>(count)); }
  template <class T> const T &Any(const std::vector<T> &items) {
    return items[static_cast<std::size_t>(Pick(static_cast<int>(items.size())))];
  }
  std::string Literal(bool may_be_empty);
  std::string Folded_randomly(std::string word);

  std::mt19937 random_;
  int label_count_ = 0;
};

} // namespace quilm_test
