/*
 * Works out where each field of a record lies and moves values between those bytes and plain
 * integers. The constructor fixes offsets and size once; readers and writers then look a field up
 * by name and handle its bytes lowest first, so the buffer needs no alignment. Both keep a
 * reference to the layout, which must outlive them.
 */
#include "RecordLayout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kivhost {

namespace {

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

RecordLayout::RecordLayout(std::string name, std::initializer_list<FieldSpec> fields, size_t pointerSize)
    : Name_(std::move(name)), PointerSize_(pointerSize) {
  size_t offset = 0;
  size_t widest = 4;
  // Word, Pointer, Word with 8-byte pointers gives offsets 0, 8 and 16, an end of 20 and a size of
  // 24; with 4-byte pointers 0, 4 and 8, and a size of 12.
  for (const FieldSpec& spec : fields) {
    size_t width = spec.Type == FieldType::Pointer ? pointerSize : 4;
    offset = RoundUp(offset, width);
    Fields_.push_back({spec.Name, spec.Type, offset});
    offset += width;
    widest = std::max(widest, width);
  }
  Size_ = RoundUp(offset, widest);
}

const RecordLayout::Field& RecordLayout::Find(const char* field) const {
  for (const Field& f : Fields_)
    if (f.Name == field) return f;
  // A misspelt field name is a bug in the host itself.
  throw std::logic_error("record " + Name_ + " has no field " + field);
}

size_t RecordLayout::Offset(const char* field) const { return Find(field).Offset; }
bool RecordLayout::Has(const char* field) const {
  for (const Field& f : Fields_)
    if (f.Name == field) return true;
  return false;
}
FieldType RecordLayout::Type(const char* field) const { return Find(field).Type; }

uint32_t RecordReader::Word(const char* field) const {
  const unsigned char* p = Base_ + Layout_.Offset(field);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uintptr_t RecordReader::Pointer(const char* field) const {
  const unsigned char* p = Base_ + Layout_.Offset(field);
  uint64_t value = 0;
  // With 4-byte pointers the upper half of the value stays zero and the four bytes after the
  // field, which may belong to the next one, are not read.
  for (size_t i = 0; i < Layout_.PointerSize(); ++i) value |= uint64_t(p[i]) << (8 * i);
  return static_cast<uintptr_t>(value);
}

void RecordWriter::SetWord(const char* field, uint32_t value) const {
  unsigned char* p = Base_ + Layout_.Offset(field);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

void RecordWriter::SetPointer(const char* field, uintptr_t value) const {
  unsigned char* p = Base_ + Layout_.Offset(field);
  uint64_t wide = value;
  for (size_t i = 0; i < Layout_.PointerSize(); ++i) p[i] = static_cast<unsigned char>(wide >> (8 * i));
}

}  // namespace kivhost
