#include "front_end/model.h"

#include <cstring>
#include <functional>

namespace quilm {

void *Arena::Allocate(std::size_t size, std::size_t alignment) {
  auto padding = [&] {
    const auto address = reinterpret_cast<std::uintptr_t>(cursor_);
    return (alignment - address % alignment) % alignment;
  };
  if (cursor_ == nullptr || padding() + size > left_) {
    // Large requests get a chunk of their own; small ones share growing chunks.
    const std::size_t wanted = size + alignment;
    std::size_t chunk = next_chunk_size_;
    if (wanted > chunk)
      chunk = wanted;
    else if (next_chunk_size_ < 4 * 1024 * 1024)
      next_chunk_size_ *= 2;
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk));
    cursor_ = chunks_.back().get();
    left_ = chunk;
  }
  const std::size_t skip = padding();
  void *result = cursor_ + skip;
  cursor_ += skip + size;
  left_ -= skip + size;
  return result;
}

std::string_view Arena::Copy(std::string_view text) {
  char *copy = static_cast<char *>(Allocate(text.size() + 1, 1));
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return {copy, text.size()};
}

void Arena::Release() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  cursor_ = nullptr;
  left_ = 0;
  next_chunk_size_ = 64 * 1024;
}

std::size_t Program::NameHash::operator()(const NameKey &key) const noexcept {
  const std::size_t h = std::hash<std::string_view>{}(key.name);
  return h ^ (std::hash<const void *>{}(key.list) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

Program &The_program() {
  static Program program;
  return program;
}

void Empty_model() {
  Program &program = The_program();
  program.lines = {};
  program.functions = {};
  program.labels = {};
  program.named_values = {};
  program.global_area = nullptr;
  decltype(program.names)().swap(program.names);
  program.arena.Release();
}

} // namespace quilm
