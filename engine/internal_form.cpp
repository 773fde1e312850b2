// The internal form file: the CollatingTable's fields as the InternalFormHeader, and in
// mode 3 the NodeBlock after it, written and read in one transfer each.
#include <bitset>
#include <cstring>
#include <memory>

#include "engine/sequence_compiler.h"

namespace qdx {

namespace {

// Offsets of the InternalFormHeader's fields.
constexpr size_t SignatureAt = 0;
constexpr size_t SourceNameAt = 12;
constexpr size_t CompileDateAt = 76;
constexpr size_t CompileTimeAt = 84;
constexpr size_t NodeBlockLengthAt = 92;
constexpr size_t PrimaryWidthAt = 94;
constexpr size_t SecondaryWidthAt = 96;
constexpr size_t HasSecondaryAt = 98;
constexpr size_t HasMultiCharAt = 99;
constexpr size_t ModeAt = 100;
constexpr size_t PrimaryByCharAt = 102;
constexpr size_t SecondaryByCharAt = 358;
constexpr size_t ListHeadsAt = 614;
static_assert(ListHeadsAt + ListHeadsSize == InternalFormHeaderSize);

// Two-digit parts joined by `separator`, as in 03/05/93 and 09:05:07.
void PutStamp(char* out, int first, char separator, int second, int third) {
  const int parts[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    const int value = parts[i] % 100;
    out[3 * i] = static_cast<char>('0' + value / 10);
    out[3 * i + 1] = static_cast<char>('0' + value % 10);
    if (i < 2) out[3 * i + 2] = separator;
  }
}

// Reads `count` bytes; false when the read fails or the file ends first.
bool ReadFully(File& file, uint8_t* buffer, size_t count) {
  while (count > 0) {
    size_t moved = 0;
    if (file.Read(buffer, count, moved) != 0 || moved == 0) return false;
    buffer += moved;
    count -= moved;
  }
  return true;
}

bool IsWidth(uint16_t width) { return width == 1 || width == 2; }

// What the header must hold before any memory is taken for it. In mode 3 each entry of
// ListHeads is none or the Link to its own ListHead, where the key builder looks.
bool HeaderIsSound(const CollatingTable& table) {
  if (table.Mode < 1 || table.Mode > 3) return false;
  if (!IsWidth(table.PrimaryWidth) || !IsWidth(table.SecondaryWidth)) return false;
  if (table.Mode != 3) return table.NodeBlockLength == 0;
  if (table.NodeBlockLength < ListHeadsSize) return false;
  for (size_t c = 0; c < 256; ++c) {
    const uint8_t* link = table.ListHeads[c];
    if (!IsNoneLink(link) && StoredLinkOffset(link) != LinkSize * c) return false;
  }
  return true;
}

// Checks every list the key builder may walk: each element lies wholly inside the
// NodeBlock after the ListHeads, begins with its list's character, is visited once, and
// is smaller than the one before it. A list whose ListHeads entry is none is emptied in
// memory, so that it is not reached at all.
bool ListsAreSound(const CollatingTable& table, uint8_t* nodeBlock) {
  const size_t length = table.NodeBlockLength;
  auto visited = std::make_unique<std::bitset<65536>>();
  for (size_t c = 0; c < 256; ++c) {
    uint8_t* head = nodeBlock + LinkSize * c;
    if (IsNoneLink(table.ListHeads[c])) {
      PutNoneLink(head);
      continue;
    }
    std::string_view previous;
    for (const uint8_t* link = head; !IsNoneLink(link);) {
      const size_t offset = StoredLinkOffset(link);
      if (offset < ListHeadsSize || offset + ElementHeaderSize > length) return false;
      const uint8_t* element = nodeBlock + offset;
      const size_t textLength = element[ElementLengthAt];
      if (textLength == 0 || offset + ElementHeaderSize + textLength > length) return false;
      if (visited->test(offset)) return false;
      visited->set(offset);
      std::string_view text(reinterpret_cast<const char*>(element + ElementTextAt), textLength);
      if (static_cast<uint8_t>(text[0]) != c) return false;
      // string_view compares as unsigned bytes, a prefix before the longer text.
      if (!previous.empty() && !(text < previous)) return false;
      previous = text;
      link = element + ElementNextAt;
    }
  }
  return true;
}

}  // namespace

void EncodeInternalFormHeader(const CollatingTable& table, uint8_t* bytes) {
  std::memcpy(bytes + SignatureAt, table.Signature, SignatureSize);
  std::memcpy(bytes + SourceNameAt, table.SourceName, SourceNameSize);
  std::memcpy(bytes + CompileDateAt, table.CompileDate, sizeof table.CompileDate);
  std::memcpy(bytes + CompileTimeAt, table.CompileTime, sizeof table.CompileTime);
  PutFixed16LE(bytes + NodeBlockLengthAt, table.NodeBlockLength);
  PutFixed16LE(bytes + PrimaryWidthAt, table.PrimaryWidth);
  PutFixed16LE(bytes + SecondaryWidthAt, table.SecondaryWidth);
  bytes[HasSecondaryAt] = table.HasSecondary ? 1 : 0;
  bytes[HasMultiCharAt] = table.HasMultiChar ? 1 : 0;
  PutFixed16LE(bytes + ModeAt, table.Mode);
  std::memcpy(bytes + PrimaryByCharAt, table.PrimaryByChar, 256);
  std::memcpy(bytes + SecondaryByCharAt, table.SecondaryByChar, 256);
  std::memcpy(bytes + ListHeadsAt, table.ListHeads, ListHeadsSize);
}

void DecodeInternalFormHeader(const uint8_t* bytes, CollatingTable& table) {
  std::memcpy(table.Signature, bytes + SignatureAt, SignatureSize);
  std::memcpy(table.SourceName, bytes + SourceNameAt, SourceNameSize);
  std::memcpy(table.CompileDate, bytes + CompileDateAt, sizeof table.CompileDate);
  std::memcpy(table.CompileTime, bytes + CompileTimeAt, sizeof table.CompileTime);
  table.NodeBlockLength = DecodeFixed16LE(bytes + NodeBlockLengthAt);
  table.PrimaryWidth = DecodeFixed16LE(bytes + PrimaryWidthAt);
  table.SecondaryWidth = DecodeFixed16LE(bytes + SecondaryWidthAt);
  table.HasSecondary = bytes[HasSecondaryAt] != 0;
  table.HasMultiChar = bytes[HasMultiCharAt] != 0;
  table.Mode = DecodeFixed16LE(bytes + ModeAt);
  std::memcpy(table.PrimaryByChar, bytes + PrimaryByCharAt, 256);
  std::memcpy(table.SecondaryByChar, bytes + SecondaryByCharAt, 256);
  std::memcpy(table.ListHeads, bytes + ListHeadsAt, ListHeadsSize);
}

void CollatingEngine::StampTable() {
  std::memcpy(table_.Signature, InternalFormSignature, SignatureSize);
  // One reading gives both stamps, so a save at midnight cannot mix two days.
  const DateTime now = clock_.Now();
  PutStamp(table_.CompileDate, now.Month, '/', now.Day, now.Year);
  PutStamp(table_.CompileTime, now.Hour, ':', now.Minute, now.Second);
}

ErrorCode CollatingEngine::WriteHeader(File& file) {
  uint8_t header[InternalFormHeaderSize];
  EncodeInternalFormHeader(table_, header);
  return file.Write(header, sizeof header);
}

ErrorCode CollatingEngine::WriteNodeBlock(File& file) {
  return table_.NodeBlockLength == 0 ? 0 : file.Write(nodeBlock_, table_.NodeBlockLength);
}

InternalFormSaveError CollatingEngine::SaveInternalForm(const std::string& fileName) {
  if (!loaded_) return InternalFormSaveError::NotLoaded;
  StampTable();
  std::unique_ptr<File> file;
  if (fileSystem_.Create(fileName, CreateMode::Replace, file) != 0) {
    return InternalFormSaveError::CannotCreate;
  }
  if (WriteHeader(*file) != 0) {
    file->Close();  // the write's failure is the one reported
    return InternalFormSaveError::WriteFailed;
  }
  InternalFormSaveError error = InternalFormSaveError::Ok;
  if (WriteNodeBlock(*file) != 0) error = InternalFormSaveError::WriteFailed;
  // A failing close is reported over a failed NodeBlock: the file is as bad either way.
  if (file->Close() != 0) error = InternalFormSaveError::CloseFailed;
  return error;
}

InternalFormSaveError CollatingEngine::WriteInternalForm(File& file, ErrorCode& failure) {
  if (!loaded_) return InternalFormSaveError::NotLoaded;
  StampTable();
  failure = WriteHeader(file);
  if (failure == 0) failure = WriteNodeBlock(file);
  return failure == 0 ? InternalFormSaveError::Ok : InternalFormSaveError::WriteFailed;
}

InternalFormLoadError CollatingEngine::LoadInternalForm(const std::string& fileName) {
  using Error = InternalFormLoadError;
  if (loaded_) return Error::AlreadyLoaded;
  std::unique_ptr<File> file;
  if (fileSystem_.OpenRead(fileName, file) != 0) return Error::CannotOpen;
  // The header is decoded aside and becomes the engine's only when the whole file has
  // been found sound.
  CollatingTable table;
  uint8_t* block = nullptr;
  uint8_t* nodeBlock = nullptr;
  auto fail = [&](Error code) {
    heap_.Release(block);
    file->Close();  // its result no longer matters
    return code;
  };

  uint64_t size = 0;
  if (file->Size(size) != 0) return fail(Error::ReadFailed);
  if (size < InternalFormHeaderSize) return fail(Error::NotInternalForm);
  uint8_t header[InternalFormHeaderSize];
  if (!ReadFully(*file, header, sizeof header)) return fail(Error::ReadFailed);
  if (std::memcmp(header + SignatureAt, InternalFormSignature, SignatureSize) != 0) {
    return fail(Error::NotInternalForm);
  }
  DecodeInternalFormHeader(header, table);
  if (!HeaderIsSound(table)) return fail(Error::NotInternalForm);

  if (table.NodeBlockLength != 0) {
    const size_t needed = size_t{table.NodeBlockLength} + NodeAlignment;
    if (heap_.FreeMemory() < needed) return fail(Error::NoMemory);
    block = heap_.Allocate(needed);
    if (block == nullptr) return fail(Error::HeapOverflow);
    nodeBlock = NodeBlockStart(block);
    if (!ReadFully(*file, nodeBlock, table.NodeBlockLength)) return fail(Error::ReadFailed);
    if (file->Close() != 0) return fail(Error::CloseFailed);
    if (!ListsAreSound(table, nodeBlock)) return fail(Error::NotInternalForm);
  } else {
    file->Close();  // modes 1 and 2: bytes after the header are ignored, and so is the close
  }
  BecomeLoaded(table, nodeBlock);
  return Error::Ok;
}

}  // namespace qdx
