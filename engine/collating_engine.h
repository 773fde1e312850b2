// The collating sequence engine: the one CollatingTable of a run, built by compiling a
// specification or by loading an internal form file, and the key builder that turns
// key texts into InternalKeys under it. The engine never writes to the console and
// never ends the program on its own errors: every operation returns its result code.
// (Only a heap that cannot give the NodeReservation ends the program, with run-time
// error 203, as memory exhaustion does everywhere.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/internal_key.h"
#include "platform/platform.h"

namespace qdx {

constexpr size_t SignatureSize = 12;
constexpr size_t SourceNameSize = 64;
constexpr size_t InternalFormHeaderSize = 1638;
constexpr size_t NodeReservationSize = 65521;
constexpr size_t ListHeadsSize = 1024;           // 256 ListHeads of 4 bytes
constexpr size_t ElementHeaderSize = 9;          // Next, Primary, Secondary, length byte
// The NodeBlock starts at the next 16-byte boundary after the start of its heap block,
// 1 to 16 bytes in.
constexpr size_t NodeAlignment = 16;
// What the ListHeads and SequenceElements of one table may take. The NodeBlock lies up
// to 16 bytes into the reservation, and its NodeBlockLength counts as many filler bytes
// again after the last element; both must lie inside the reservation wherever the heap
// places it, so that the same specification fits in every program.
constexpr size_t NodeContentCapacity = NodeReservationSize - 2 * NodeAlignment;

// SequenceError codes (CompileSequence). 18 is this system's own: the elements do not
// fit in the NodeBlock (NodeContentCapacity).
enum : int16_t {
  SequenceOk = 0,
  SequenceCannotOpen = 1,
  SequenceReadFailed = 2,
  SequenceCloseFailed = 3,
  SequenceBracketAfterBracket = 4,
  SequenceCloseBracketAlone = 5,
  SequenceBraceAfterOpenList = 6,
  SequenceCloseBraceAlone = 7,
  SequenceMissingBracket = 8,
  SequenceMissingBrace = 9,
  SequenceCodeNotClosed = 10,
  SequenceCodeNonDigit = 11,
  SequenceCodeTooLarge = 12,
  SequenceDuplicateElement = 13,
  SequenceNilInBraces = 14,
  SequenceNilInBrackets = 15,
  SequenceNilWithoutList = 16,
  SequenceAlreadyLoaded = 17,
  SequenceTooLarge = 18,
};

// InternalFormSaveError codes.
enum : int16_t { SaveOk = 0, SaveCannotCreate = 1, SaveWriteFailed = 2, SaveCloseFailed = 3, SaveNotLoaded = 4 };
// InternalFormLoadError codes.
enum : int16_t {
  LoadOk = 0,
  LoadCannotOpen = 1,
  LoadReadFailed = 2,
  LoadCloseFailed = 3,
  LoadNotInternalForm = 4,
  LoadNoMemory = 5,
  LoadAlreadyLoaded = 6,
};

// The CollatingTable's fields; also the InternalFormHeader (internal_form.cpp gives the
// byte offsets). Links are held as in the file: 4 bytes, offset low byte first in bytes
// 0-1, a nonzero tag in bytes 2-3; all four 0 is none.
struct CollatingTable {
  uint8_t Signature[SignatureSize] = {};
  char SourceName[SourceNameSize] = {};
  char CompileDate[8] = {};
  char CompileTime[8] = {};
  uint16_t NodeBlockLength = 0;
  uint16_t PrimaryWidth = 1;
  uint16_t SecondaryWidth = 1;
  bool HasSecondary = false;
  bool HasMultiChar = false;
  uint16_t Mode = 0;
  uint8_t PrimaryByChar[256] = {};
  uint8_t SecondaryByChar[256] = {};
  uint8_t ListHeads[256][4] = {};
};

// The internal form file's first 12 bytes: the two guillemets of code page 437 around
// the name of the format.
inline constexpr uint8_t InternalFormSignature[SignatureSize] = {
    0xAE, 'Q', 'd', 'x', 'O', 'r', 'd', 'F', 'i', 'l', 'e', 0xAF};

// The InternalFormHeader's 1,638 bytes from the table's fields, and back: numbers low
// byte first, flags as 1 or 0 (decoded as "not 0"), the rest byte for byte.
void EncodeInternalFormHeader(const CollatingTable& table, uint8_t* bytes);
void DecodeInternalFormHeader(const uint8_t* bytes, CollatingTable& table);

// A SequenceElement as found in the NodeBlock.
struct ElementView {
  uint16_t offset = 0;  // within the NodeBlock
  uint16_t primary = 0;
  uint16_t secondary = 0;
  std::string_view text;
};

class CollatingEngine {
 public:
  // The engine takes its memory from the platform's heap and its files and clock from
  // the platform. No sequence is loaded at the start.
  explicit CollatingEngine(Platform& platform);

  // Compiles the specification file `fileName` (opened under that name unchanged).
  // On failure with codes 2 to 16 and 18, `lineNumber` and `lineText` are the lines read
  // so far and the last line read; after success and codes 1 and 17 they are unchanged.
  bool CompileSequence(const std::string& fileName, int16_t& error, int16_t& lineNumber,
                       std::string& lineText);
  // Saves the table built in this run as an internal form file, stamped with the
  // clock's date and time. A failed write leaves the partial file behind.
  bool SaveInternalForm(const std::string& fileName, int16_t& error);
  // Loads an internal form file. A damaged file is refused with code 4 before it is
  // used: a Mode other than 1 to 3, a width other than 1 or 2, a NodeBlockLength that
  // does not fit the Mode (0 exactly in modes 1 and 2, room for the ListHeads in mode 3),
  // and in mode 3 a ListHeads entry that is neither none nor the Link to its own
  // ListHead, any Link or element outside the NodeBlock, an element of length 0, and a
  // list that is not strictly descending, visits a node twice or holds an element not
  // beginning with the list's character. On failure the engine is as it was before.
  bool LoadInternalForm(const std::string& fileName, int16_t& error);

  // Turns a key text into its InternalKey (KeyBuildResult codes of internal_key.h).
  // No allocation; called once per record.
  bool BuildInternalKey(std::string_view keyText, InternalKey& key, int16_t& result) const;
  // Mode 3: the longest element that matches `text` at `position` (0-based), or false
  // when none does; `position` moves past what was consumed (1 when none matched).
  bool FindLongestElement(std::string_view text, size_t& position, ElementView& element) const;

  bool Loaded() const { return loaded_; }
  const CollatingTable& Table() const { return table_; }
  // Mode 3: the NodeBlock and its length; null otherwise.
  const uint8_t* NodeBlock() const { return nodeBlock_; }

 private:
  Platform& platform_;
  CollatingTable table_;
  bool loaded_ = false;
  uint8_t* reservation_ = nullptr;  // heap block holding the NodeBlock
  uint8_t* nodeBlock_ = nullptr;    // at the next 16-byte boundary after reservation_
};

}  // namespace qdx
