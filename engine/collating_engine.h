// The collating sequence engine: the one CollatingTable of a run, built by compiling a
// specification or by loading an internal form file, and the key builder that turns
// key texts into InternalKeys under it. The engine reaches only the file system, the
// clock and the heap; it never writes to the console and never ends the program. Every
// operation returns its result code, a heap that cannot give a block included, and the
// callers decide what the user sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/element_extensions.h"
#include "engine/element_shortcuts.h"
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

// What CompileSequence reports. The numbers 0 to 25 are the codes the programs' message
// table is indexed by; 18 is this system's own: the elements do not fit in the NodeBlock
// (NodeContentCapacity). HeapOverflow lies outside that numbering: the heap could not
// give the NodeReservation, which the programs report as run-time error 203.
enum class SequenceError : int16_t {
  Ok = 0,
  CannotOpen = 1,
  ReadFailed = 2,
  CloseFailed = 3,
  BracketAfterBracket = 4,
  CloseBracketAlone = 5,
  BraceAfterOpenList = 6,
  CloseBraceAlone = 7,
  MissingBracket = 8,
  MissingBrace = 9,
  CodeNotClosed = 10,
  CodeNonDigit = 11,
  CodeTooLarge = 12,
  DuplicateElement = 13,
  NilInBraces = 14,
  NilInBrackets = 15,
  NilWithoutList = 16,
  AlreadyLoaded = 17,
  TooLarge = 18,
  // The third level and expansions: a "<" that belongs to no element of a brace list, an
  // element between < and > that is not listed before with a weight, "< >" with nothing
  // between, more than MaxExpansionLength elements between, a list token or <nil> between
  // < and >, and an expansion open at the end of the file.
  ExpansionOutsideBraces = 19,
  ExpansionWithoutElement = 20,
  ExpansionUnknownElement = 21,
  ExpansionEmpty = 22,
  ExpansionTooLong = 23,
  ListInExpansion = 24,
  MissingAngle = 25,
  HeapOverflow = 203,
};

// What SaveInternalForm reports.
enum class InternalFormSaveError : int16_t {
  Ok = 0,
  CannotCreate = 1,
  WriteFailed = 2,
  CloseFailed = 3,
  NotLoaded = 4,
};

// What LoadInternalForm reports. NoMemory: the heap's free memory is less than the
// NodeBlock needs. HeapOverflow: there is enough in all, but not in one piece, which the
// programs report as run-time error 203.
enum class InternalFormLoadError : int16_t {
  Ok = 0,
  CannotOpen = 1,
  ReadFailed = 2,
  CloseFailed = 3,
  NotInternalForm = 4,
  NoMemory = 5,
  AlreadyLoaded = 6,
  HeapOverflow = 203,
};

// The most elements an expansion weighs as at the first level (its string, with the
// strings of expansions in it written out).
constexpr size_t MaxExpansionLength = 8;

// The CollatingTable's fields; also the InternalFormHeader (internal_form.cpp gives the
// byte offsets), but for the last three, which only a table with the third level or
// expansions has: its internal form holds them in the ExtensionBlock after the NodeBlock. Links are held as in the file: 4 bytes, offset low byte first in bytes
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
  bool HasThird = false;
  uint16_t ThirdWidth = 1;
  bool HasExpansions = false;

  // A table of the third level or expansions: mode 3, keyed by the extended builder, and
  // saved with the LevelsSignature and its ExtensionBlock.
  bool Extended() const { return HasThird || HasExpansions; }
};

// The internal form file's first 12 bytes: the two guillemets of code page 437 around
// the name of the format.
inline constexpr uint8_t InternalFormSignature[SignatureSize] = {
    0xAE, 'Q', 'd', 'x', 'O', 'r', 'd', 'F', 'i', 'l', 'e', 0xAF};

// The first 12 bytes of an internal form file of a table with the third level or
// expansions. A reader that knows only InternalFormSignature refuses the file as an
// internal form, and read as a specification its first line is the faulty code
// "<QdxLevels>", so it is refused there too and never taken for another table.
inline constexpr uint8_t LevelsSignature[SignatureSize] = {
    '<', 'Q', 'd', 'x', 'L', 'e', 'v', 'e', 'l', 's', '>', '\n'};

// The InternalFormHeader's 1,638 bytes from the table's fields, and back: numbers low
// byte first, flags as 1 or 0 (decoded as "not 0"), the rest byte for byte.
void EncodeInternalFormHeader(const CollatingTable& table, uint8_t* bytes);
void DecodeInternalFormHeader(const uint8_t* bytes, CollatingTable& table);

class CollatingEngine {
 public:
  // The engine takes its memory from `heap`, reads and writes files through
  // `fileSystem` and stamps saved tables with `clock`. No sequence is loaded at the start.
  CollatingEngine(FileSystem& fileSystem, Clock& clock, Heap& heap);
  // The same, with the platform's file system, clock and heap.
  explicit CollatingEngine(Platform& platform);

  // Compiles the specification file `fileName` (opened under that name unchanged).
  // On failure with ReadFailed to NilWithoutList (2 to 16), TooLarge and the errors of
  // the third level and expansions (19 to 25), `lineNumber` and
  // `lineText` are the count of lines read and the last line read; after success,
  // CannotOpen, AlreadyLoaded and HeapOverflow they are unchanged. On failure the engine is as it was before.
  SequenceError CompileSequence(const std::string& fileName, int16_t& lineNumber,
                                std::string& lineText);
  // Saves the table built in this run as an internal form file, stamped with the
  // clock's date and time. A failed write leaves the partial file behind.
  InternalFormSaveError SaveInternalForm(const std::string& fileName);
  // Writes that same file's bytes onto `file`, open for writing at its start, and leaves
  // it open for the caller to close and put in place. WriteFailed with the system's error
  // number in `failure`, or NotLoaded; nothing else.
  InternalFormSaveError WriteInternalForm(File& file, ErrorCode& failure);
  // Loads an internal form file of either signature. A damaged file is refused with NotInternalForm before
  // it is used: a Mode other than 1 to 3, a width other than 1 or 2, a NodeBlockLength
  // that does not fit the Mode (0 exactly in modes 1 and 2, room for the ListHeads in
  // mode 3), and in mode 3 a ListHeads entry that is neither none nor the Link to its
  // own ListHead, any Link or element outside the NodeBlock, an element of length 0, and
  // a list that is not strictly descending, visits a node twice or holds an element not
  // beginning with the list's character; with the LevelsSignature also a mode other than
  // 3 or a table without a secondary level, and an ExtensionBlock that does not end
  // exactly at the end of the file or names an offset that is no element of the lists
  // (ReadExtensionBlock). On failure the engine is as it was before.
  InternalFormLoadError LoadInternalForm(const std::string& fileName);

  // Turns a key text into its InternalKey: in mode 3 by the table's ElementShortcuts,
  // which the engine made when the table was loaded. No allocation; called once per
  // record.
  KeyBuildResult BuildInternalKey(std::string_view keyText, InternalKey& key) const;
  // The same key by walking the lists of the NodeBlock for every element: the reference
  // that the shortcuts must agree with.
  KeyBuildResult BuildInternalKeyByListWalk(std::string_view keyText, InternalKey& key) const;
  // The result of BuildInternalKey and the length of the key it builds, without its
  // bytes where the table's builder can tell the length alone: for a run that only
  // counts keys.
  KeyBuildResult MeasureInternalKey(std::string_view keyText, uint8_t& length) const;

  bool Loaded() const { return loaded_; }
  const CollatingTable& Table() const { return table_; }
  // Mode 3: the NodeBlock and its length; null otherwise.
  const uint8_t* NodeBlock() const { return nodeBlock_; }
  // The shortcuts of the loaded table; empty before a table is loaded and in modes 1, 2.
  const ElementShortcuts& Shortcuts() const { return shortcuts_; }
  // Modes 1 and 2: whether an element names the character `c`, after <nil> too. A table
  // compiled in this run knows; an internal form does not keep it, so a loaded one
  // counts the characters that weigh something.
  bool ListedAlone(uint8_t c) const { return listedAlone_[c]; }
  // The third weights and expansions of the loaded table; empty unless it is Extended.
  const ElementExtensions& Extensions() const { return extensions_; }

 private:
  // Makes `table` the engine's, with its NodeBlock (null in modes 1 and 2) and the
  // shortcuts for it. The NodeBlock's heap block stays allocated for the run.
  void BecomeLoaded(const CollatingTable& table, uint8_t* nodeBlock,
                    ElementExtensions extensions = {});
  // The signature and the clock's date and time, put into the table before it is saved.
  void StampTable();
  // The file's two parts, in order: the header, then the NodeBlock if there is one.
  ErrorCode WriteHeader(File& file);
  ErrorCode WriteNodeBlock(File& file);
  ErrorCode WriteExtensionBlock(File& file);

  FileSystem& fileSystem_;
  Clock& clock_;
  Heap& heap_;
  CollatingTable table_;
  bool loaded_ = false;
  // At the first 16-byte boundary of its heap block, 1 to 16 bytes in.
  uint8_t* nodeBlock_ = nullptr;
  ElementShortcuts shortcuts_;
  bool listedAlone_[256] = {};
  ElementExtensions extensions_;
};

}  // namespace qdx
