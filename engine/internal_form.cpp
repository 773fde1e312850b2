// The internal form file: the CollatingTable's fields as the InternalFormHeader, and in
// mode 3 the NodeBlock after it, written and read in one transfer each. A table of the
// third level or expansions is saved under the LevelsSignature, with the ExtensionBlock
// after its NodeBlock:
//
//   0  uint32 ExtensionLength, these 10 bytes included
//   4  HasThird, HasExpansions: 1 or 0
//   6  uint16 ThirdWidth, 1 or 2
//   8  uint16 the count of entries, then the entries in increasing order of offset:
//        uint16 the element's offset in the NodeBlock, uint16 its third weight,
//        1 byte Count, 0 to MaxExpansionLength, and Count weights of 6 bytes
//        (primary, secondary, third: uint16 each)
//
// numbers low byte first, like the header's.
#include <bitset>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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

constexpr size_t ExtensionHeadSize = 10;
constexpr size_t ExtensionEntrySize = 5;
constexpr size_t ExtensionWeightSize = 6;
// The most an ExtensionBlock can hold: an entry of every element that fits a NodeBlock.
constexpr size_t LargestExtension =
    ExtensionHeadSize + (NodeContentCapacity / (ElementHeaderSize + 1)) *
                            (ExtensionEntrySize + MaxExpansionLength * ExtensionWeightSize);

using ElementSet = std::bitset<65536>;

bool FitsWidth(uint16_t weight, uint16_t width) { return width == 2 || weight <= 255; }

// The ExtensionBlock of `extensions`, for a table that is Extended.
std::vector<uint8_t> EncodeExtensionBlock(const CollatingTable& table,
                                          const ElementExtensions& extensions) {
  std::vector<uint8_t> bytes(ExtensionHeadSize);
  bytes[4] = table.HasThird ? 1 : 0;
  bytes[5] = table.HasExpansions ? 1 : 0;
  PutFixed16LE(bytes.data() + 6, table.ThirdWidth);
  PutFixed16LE(bytes.data() + 8, static_cast<uint16_t>(extensions.Elements.size()));
  for (const ExtendedElement& element : extensions.Elements) {
    uint8_t entry[ExtensionEntrySize];
    PutFixed16LE(entry, element.Offset);
    PutFixed16LE(entry + 2, element.Third);
    entry[4] = element.Count;
    bytes.insert(bytes.end(), entry, entry + ExtensionEntrySize);
    for (size_t i = 0; i < element.Count; ++i) {
      const ElementWeights& weights = extensions.Components[element.First + i];
      uint8_t part[ExtensionWeightSize];
      PutFixed16LE(part, weights.Primary);
      PutFixed16LE(part + 2, weights.Secondary);
      PutFixed16LE(part + 4, weights.Third);
      bytes.insert(bytes.end(), part, part + ExtensionWeightSize);
    }
  }
  PutFixed32LE(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// Reads an ExtensionBlock of `length` bytes into `table` and `extensions`. False when it
// is not sound: its length is not `length`, a flag is neither 1 nor 0 or both are 0, a
// width is not 1 or 2, an entry lies past the end, names an offset that is not in
// `elements` or not after the one before, is an expansion without HasExpansions or of
// more than MaxExpansionLength weights, has a third weight without HasThird, or a weight
// does not fit its width or the first level of a weight of an expansion is 0.
bool DecodeExtensionBlock(const uint8_t* bytes, size_t length, const ElementSet& elements,
                          CollatingTable& table, ElementExtensions& extensions) {
  if (length < ExtensionHeadSize || DecodeFixed32LE(bytes) != length) return false;
  if (bytes[4] > 1 || bytes[5] > 1 || (bytes[4] | bytes[5]) == 0) return false;
  table.HasThird = bytes[4] == 1;
  table.HasExpansions = bytes[5] == 1;
  table.ThirdWidth = DecodeFixed16LE(bytes + 6);
  if (!IsWidth(table.ThirdWidth)) return false;
  const size_t count = DecodeFixed16LE(bytes + 8);
  size_t at = ExtensionHeadSize;
  long previous = -1;
  for (size_t n = 0; n < count; ++n) {
    if (length - at < ExtensionEntrySize) return false;
    ExtendedElement element{DecodeFixed16LE(bytes + at), DecodeFixed16LE(bytes + at + 2),
                            bytes[at + 4], static_cast<uint32_t>(extensions.Components.size())};
    at += ExtensionEntrySize;
    if (element.Offset <= previous || !elements.test(element.Offset)) return false;
    previous = element.Offset;
    if (element.Count > MaxExpansionLength || (element.Count != 0 && !table.HasExpansions)) return false;
    if (!FitsWidth(element.Third, table.ThirdWidth) || (element.Third != 0 && !table.HasThird)) return false;
    if ((length - at) / ExtensionWeightSize < element.Count) return false;
    for (size_t i = 0; i < element.Count; ++i, at += ExtensionWeightSize) {
      const ElementWeights weights{DecodeFixed16LE(bytes + at), DecodeFixed16LE(bytes + at + 2),
                                   DecodeFixed16LE(bytes + at + 4)};
      if (weights.Primary == 0 || !FitsWidth(weights.Primary, table.PrimaryWidth) ||
          !FitsWidth(weights.Secondary, table.SecondaryWidth) ||
          !FitsWidth(weights.Third, table.ThirdWidth) || (weights.Third != 0 && !table.HasThird)) {
        return false;
      }
      extensions.Components.push_back(weights);
    }
    extensions.Elements.push_back(element);
  }
  return at == length;
}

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
bool ListsAreSound(const CollatingTable& table, uint8_t* nodeBlock, ElementSet* visited) {
  const size_t length = table.NodeBlockLength;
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
  std::memcpy(table_.Signature, table_.Extended() ? LevelsSignature : InternalFormSignature,
              SignatureSize);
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

ErrorCode CollatingEngine::WriteExtensionBlock(File& file) {
  if (!table_.Extended()) return 0;
  const std::vector<uint8_t> bytes = EncodeExtensionBlock(table_, extensions_);
  return file.Write(bytes.data(), bytes.size());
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
  if (WriteNodeBlock(*file) != 0 || WriteExtensionBlock(*file) != 0) {
    error = InternalFormSaveError::WriteFailed;
  }
  // A failing close is reported over a failed NodeBlock: the file is as bad either way.
  if (file->Close() != 0) error = InternalFormSaveError::CloseFailed;
  return error;
}

InternalFormSaveError CollatingEngine::WriteInternalForm(File& file, ErrorCode& failure) {
  if (!loaded_) return InternalFormSaveError::NotLoaded;
  StampTable();
  failure = WriteHeader(file);
  if (failure == 0) failure = WriteNodeBlock(file);
  if (failure == 0) failure = WriteExtensionBlock(file);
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
  ElementExtensions extensions;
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
  const bool extended = std::memcmp(header + SignatureAt, LevelsSignature, SignatureSize) == 0;
  if (!extended && std::memcmp(header + SignatureAt, InternalFormSignature, SignatureSize) != 0) {
    return fail(Error::NotInternalForm);
  }
  DecodeInternalFormHeader(header, table);
  if (!HeaderIsSound(table)) return fail(Error::NotInternalForm);
  // An extended table: mode 3 with a secondary level, and its ExtensionBlock the rest of
  // the file exactly.
  size_t extensionLength = 0;
  if (extended) {
    if (table.Mode != 3 || !table.HasSecondary) return fail(Error::NotInternalForm);
    const uint64_t rest = size - InternalFormHeaderSize;
    if (rest < table.NodeBlockLength + ExtensionHeadSize ||
        rest - table.NodeBlockLength > LargestExtension) {
      return fail(Error::NotInternalForm);
    }
    extensionLength = static_cast<size_t>(rest - table.NodeBlockLength);
  }

  if (table.NodeBlockLength != 0) {
    const size_t needed = size_t{table.NodeBlockLength} + NodeAlignment;
    if (heap_.FreeMemory() < needed) return fail(Error::NoMemory);
    block = heap_.Allocate(needed);
    if (block == nullptr) return fail(Error::HeapOverflow);
    nodeBlock = NodeBlockStart(block);
    if (!ReadFully(*file, nodeBlock, table.NodeBlockLength)) return fail(Error::ReadFailed);
    std::vector<uint8_t> extension(extensionLength);
    if (extended && !ReadFully(*file, extension.data(), extensionLength)) return fail(Error::ReadFailed);
    if (file->Close() != 0) return fail(Error::CloseFailed);
    auto elements = std::make_unique<ElementSet>();
    if (!ListsAreSound(table, nodeBlock, elements.get())) return fail(Error::NotInternalForm);
    if (extended && !DecodeExtensionBlock(extension.data(), extensionLength, *elements, table,
                                          extensions)) {
      return fail(Error::NotInternalForm);
    }
  } else {
    file->Close();  // modes 1 and 2: bytes after the header are ignored, and so is the close
  }
  BecomeLoaded(table, nodeBlock, std::move(extensions));
  return Error::Ok;
}

}  // namespace qdx
