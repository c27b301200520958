// Record layouts described field by field, so that one description serves both pointer sizes:
// 32-bit words stay 4 bytes, pointer fields take the pointer size and start at the next multiple of
// it, and the record is padded to a multiple of its widest field (the C layout of the same struct).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kivhost {

enum class FieldType { Word, Pointer };

struct FieldSpec {
  const char* Name;
  FieldType Type;
};

class RecordLayout {
 public:
  RecordLayout(std::string name, std::initializer_list<FieldSpec> fields, size_t pointerSize);

  const std::string& Name() const { return Name_; }
  size_t Size() const { return Size_; }
  size_t PointerSize() const { return PointerSize_; }
  size_t Offset(const char* field) const;
  bool Has(const char* field) const;
  FieldType Type(const char* field) const;

 private:
  struct Field {
    std::string Name;
    FieldType Type;
    size_t Offset;
  };
  const Field& Find(const char* field) const;

  std::string Name_;
  size_t PointerSize_;
  size_t Size_ = 0;
  std::vector<Field> Fields_;
};

// Reads the fields of a record in memory byte by byte (no struct is laid over it).
class RecordReader {
 public:
  RecordReader(const void* base, const RecordLayout& layout)
      : Base_(static_cast<const unsigned char*>(base)), Layout_(layout) {}

  uint32_t Word(const char* field) const;
  int32_t Int(const char* field) const { return static_cast<int32_t>(Word(field)); }
  // A pointer field as a number (4 or 8 bytes, as the layout says).
  uintptr_t Pointer(const char* field) const;

 private:
  const unsigned char* Base_;
  const RecordLayout& Layout_;
};

// Writes the fields of a record byte by byte into a buffer of at least the layout's size.
class RecordWriter {
 public:
  RecordWriter(void* base, const RecordLayout& layout)
      : Base_(static_cast<unsigned char*>(base)), Layout_(layout) {}

  void SetWord(const char* field, uint32_t value) const;
  void SetPointer(const char* field, uintptr_t value) const;

 private:
  unsigned char* Base_;
  const RecordLayout& Layout_;
};

}  // namespace kivhost
