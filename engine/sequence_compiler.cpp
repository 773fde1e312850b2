// The collating sequence compiler: reads a specification one token at a time and builds
// the CollatingTable, with its lists of SequenceElements in the NodeBlock.
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "engine/sequence_compiler.h"
#include "text/character_codes.h"
#include "text/text_reader.h"
#include "text/words.h"

namespace qdx {

SequenceError DecodeElementCodes(std::string& token, bool& isNilMarker) {
  isNilMarker = token == "<nil>";
  if (isNilMarker) return SequenceError::Ok;
  // Codes are written in elements as in the control file's delimiters.
  switch (DecodeCharacterCodes(token)) {
    case CharacterCodeResult::Ok: return SequenceError::Ok;
    case CharacterCodeResult::MissingClose: return SequenceError::CodeNotClosed;
    case CharacterCodeResult::NonDigit: return SequenceError::CodeNonDigit;
    case CharacterCodeResult::TooLarge: return SequenceError::CodeTooLarge;
  }
  return SequenceError::CodeNotClosed;
}

namespace {

enum class TokenKind {
  End, OpenBracket, CloseBracket, OpenBrace, CloseBrace, Element, NilMarker, OpenAngle, CloseAngle
};

bool IsSeparator(char c) { return c == ' ' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The specification's tokens, read line by line. It keeps the line last read and the
// count of lines read, which every error report names.
class Tokenizer {
 public:
  explicit Tokenizer(TextReader& reader) : reader_(reader) {}

  // The next token; End at the end of the file or when `error` is set (ReadFailed, or
  // CodeNotClosed, CodeNonDigit, CodeTooLarge).
  TokenKind Next(std::string& text, SequenceError& error) {
    while (true) {
      if (next_ >= line_.size() && !ReadLine(error)) return TokenKind::End;
      if (next_ >= line_.size()) continue;
      const char c = line_[next_];
      if (c == ' ') {
        ++next_;
        continue;
      }
      if (IsSeparator(c)) {
        ++next_;
        return c == '[' ? TokenKind::OpenBracket
             : c == ']' ? TokenKind::CloseBracket
             : c == '{' ? TokenKind::OpenBrace
                        : TokenKind::CloseBrace;
      }
      size_t end = next_;
      while (end < line_.size() && !IsSeparator(line_[end])) ++end;
      text.assign(line_, next_, end - next_);
      next_ = end;
      // A "<" alone, no code, opens an expansion; a ">" alone closes it, and is the
      // element ">" elsewhere.
      if (text == "<") return TokenKind::OpenAngle;
      if (text == ">") return TokenKind::CloseAngle;
      bool isNilMarker = false;
      error = DecodeElementCodes(text, isNilMarker);
      if (error != SequenceError::Ok) return TokenKind::End;
      return isNilMarker ? TokenKind::NilMarker : TokenKind::Element;
    }
  }

  // Lines read so far; the line number is a signed 16-bit field, so a count beyond it
  // is shown as its largest value rather than as a negative number.
  int16_t LineNumber() const {
    constexpr long largest = std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(lineCount_ < largest ? lineCount_ : largest);
  }
  const std::string& LineText() const { return line_; }

 private:
  // Reads the next line; false at the end of the file or with ReadFailed.
  bool ReadLine(SequenceError& error) {
    if (reader_.AtEnd()) {
      if (reader_.Error() != 0) error = SequenceError::ReadFailed;
      return false;
    }
    std::string line;
    if (reader_.ReadLine(line) != 0) {
      error = SequenceError::ReadFailed;
      return false;
    }
    line_ = std::move(line);
    ++lineCount_;
    next_ = !line_.empty() && line_[0] == '*' ? line_.size() : 0;  // a comment line
    return true;
  }

  TextReader& reader_;
  std::string line_;
  size_t next_ = 0;  // the next character of line_ to examine
  long lineCount_ = 0;
};

// The meaning of the tokens: weights, lists and the table's flags. Elements go into
// `nodeBlock`, the ListHeads first; their third weights and expansions into the
// extensions, which stay empty for a table that has neither.
class Compilation {
 public:
  Compilation(CollatingTable& table, uint8_t* nodeBlock) : table_(table), nodeBlock_(nodeBlock) {
    for (size_t c = 0; c < 256; ++c) PutNoneLink(nodeBlock_ + LinkSize * c);
  }

  SequenceError Run(Tokenizer& tokens) {
    std::string text;
    while (true) {
      SequenceError error = SequenceError::Ok;
      const TokenKind kind = tokens.Next(text, error);
      if (error != SequenceError::Ok) return error;
      if (kind == TokenKind::End) break;
      error = Handle(kind, text);
      if (error != SequenceError::Ok) return error;
      previousWasNil_ = kind == TokenKind::NilMarker;
    }
    if (inExpansion_) return SequenceError::MissingAngle;
    if (inBrackets_) return SequenceError::MissingBracket;
    if (inBraces_) return SequenceError::MissingBrace;
    return SequenceError::Ok;
  }

  uint16_t PrimaryCounter() const { return primaryCounter_; }
  // The third weights and expansions, in order of the elements' offsets.
  ElementExtensions TakeExtensions() {
    ElementExtensions extensions;
    for (const auto& [offset, pending] : pending_) {
      ExtendedElement element{offset, pending.Third, static_cast<uint8_t>(pending.Parts.size()),
                              static_cast<uint32_t>(extensions.Components.size())};
      extensions.Components.insert(extensions.Components.end(), pending.Parts.begin(),
                                   pending.Parts.end());
      extensions.Elements.push_back(element);
    }
    return extensions;
  }
  // Bytes of the NodeBlock used by the ListHeads and the elements.
  size_t NodeEnd() const { return nodeEnd_; }

 private:
  SequenceError Handle(TokenKind kind, const std::string& text) {
    // Only an element right before it can own an expansion.
    const int32_t owner = lastStored_;
    lastStored_ = -1;
    if (inExpansion_) return HandleInExpansion(kind, text);
    switch (kind) {
      case TokenKind::OpenBracket:
        if (inBrackets_) return SequenceError::BracketAfterBracket;
        inBrackets_ = true;
        return SequenceError::Ok;
      case TokenKind::CloseBracket:
        if (!inBrackets_) return SequenceError::CloseBracketAlone;
        inBrackets_ = false;
        return SequenceError::Ok;
      case TokenKind::OpenBrace:
        if (previousWasNil_) return SequenceError::NilWithoutList;
        if (inBrackets_ || inThirdBraces_) return SequenceError::BraceAfterOpenList;
        // A brace list inside a brace list orders its elements at the third level.
        if (inBraces_) {
          inThirdBraces_ = true;
          table_.HasThird = true;
        }
        inBraces_ = true;
        table_.HasSecondary = true;
        return SequenceError::Ok;
      case TokenKind::CloseBrace:
        if (!inBraces_ || inBrackets_) return SequenceError::CloseBraceAlone;
        if (inThirdBraces_) {
          inThirdBraces_ = false;
          thirdCounter_ = 0;
          return SequenceError::Ok;
        }
        inBraces_ = false;
        secondaryCounter_ = 0;
        return SequenceError::Ok;
      case TokenKind::OpenAngle:
        if (previousWasNil_) return SequenceError::NilWithoutList;
        if (!inBraces_) return SequenceError::ExpansionOutsideBraces;
        if (owner < 0) return SequenceError::ExpansionWithoutElement;
        inExpansion_ = true;
        expansionOwner_ = static_cast<uint16_t>(owner);
        expansionParts_.clear();
        return SequenceError::Ok;
      case TokenKind::CloseAngle:
        return HandleElement(false, text);
      default:
        return HandleElement(kind == TokenKind::NilMarker, text);
    }
  }

  SequenceError HandleElement(bool isNilMarker, const std::string& text) {
    if (previousWasNil_) return SequenceError::NilWithoutList;
    if (isNilMarker && inBraces_) return SequenceError::NilInBraces;
    if (isNilMarker && inBrackets_) return SequenceError::NilInBrackets;
    if (!isNilMarker && text.size() > 1) table_.HasMultiChar = true;
    if (!inBraces_) {
      if (isNilMarker) {
        currentPrimary_ = 0;
      } else if (!inBrackets_) {
        currentPrimary_ = ++primaryCounter_;
      }
    } else if (inThirdBraces_) {
      if (!inBrackets_ && ++thirdCounter_ > 255) table_.ThirdWidth = 2;
    } else if (!inBrackets_ && ++secondaryCounter_ > 255) {
      table_.SecondaryWidth = 2;
    }
    if (isNilMarker) return SequenceError::Ok;

    const size_t offset = nodeEnd_;
    if (offset + ElementHeaderSize + text.size() > NodeContentCapacity) return SequenceError::TooLarge;
    nodeEnd_ += ElementHeaderSize + text.size();
    uint8_t* element = nodeBlock_ + offset;
    PutNoneLink(element + ElementNextAt);
    PutFixed16BE(element + ElementPrimaryAt, currentPrimary_);
    PutFixed16BE(element + ElementSecondaryAt, secondaryCounter_);
    element[ElementLengthAt] = static_cast<uint8_t>(text.size());
    std::memcpy(element + ElementTextAt, text.data(), text.size());

    const auto c = static_cast<uint8_t>(text[0]);
    if (!table_.HasMultiChar) {
      table_.PrimaryByChar[c] = static_cast<uint8_t>(currentPrimary_);
      table_.SecondaryByChar[c] = static_cast<uint8_t>(secondaryCounter_);
    }
    const SequenceError error = InsertElement(c, static_cast<uint16_t>(offset), text);
    if (error != SequenceError::Ok) return error;
    lastStored_ = static_cast<int32_t>(offset);
    if (thirdCounter_ != 0 && currentPrimary_ != 0) {
      pending_[static_cast<uint16_t>(offset)].Third = thirdCounter_;
    }
    return SequenceError::Ok;
  }

  // Between < and >: the elements of the string that the owner weighs as at the first
  // level. The last of their weights takes the owner's own second and third weights, by
  // which the owner follows its string.
  SequenceError HandleInExpansion(TokenKind kind, const std::string& text) {
    if (kind == TokenKind::Element) return AddExpansionPart(text);
    if (kind != TokenKind::CloseAngle) return SequenceError::ListInExpansion;
    if (expansionParts_.empty()) return SequenceError::ExpansionEmpty;
    inExpansion_ = false;
    uint8_t* element = nodeBlock_ + expansionOwner_;
    expansionParts_.back().Secondary = DecodeFixed16BE(element + ElementSecondaryAt);
    expansionParts_.back().Third = thirdCounter_;
    PutFixed16BE(element + ElementPrimaryAt, expansionParts_.front().Primary);
    PendingExtension& pending = pending_[expansionOwner_];
    pending.Third = thirdCounter_;
    pending.Parts = expansionParts_;
    table_.HasExpansions = true;
    return SequenceError::Ok;
  }

  SequenceError AddExpansionPart(const std::string& text) {
    const uint8_t* element = FindElement(text);
    if (element == nullptr || element == nodeBlock_ + expansionOwner_ ||
        DecodeFixed16BE(element + ElementPrimaryAt) == 0) {
      return SequenceError::ExpansionUnknownElement;
    }
    const auto offset = static_cast<uint16_t>(element - nodeBlock_);
    const auto found = pending_.find(offset);
    if (found != pending_.end() && !found->second.Parts.empty()) {
      expansionParts_.insert(expansionParts_.end(), found->second.Parts.begin(),
                             found->second.Parts.end());
    } else {
      expansionParts_.push_back({DecodeFixed16BE(element + ElementPrimaryAt),
                                 DecodeFixed16BE(element + ElementSecondaryAt),
                                 found != pending_.end() ? found->second.Third : uint16_t{0}});
    }
    if (expansionParts_.size() > MaxExpansionLength) return SequenceError::ExpansionTooLong;
    return SequenceError::Ok;
  }

  // The element whose text is `text`, or null.
  const uint8_t* FindElement(std::string_view text) const {
    const uint8_t* link = nodeBlock_ + LinkSize * static_cast<uint8_t>(text[0]);
    while (!IsNoneLink(link)) {
      const uint8_t* element = nodeBlock_ + StoredLinkOffset(link);
      std::string_view elementText(reinterpret_cast<const char*>(element + ElementTextAt),
                                   element[ElementLengthAt]);
      if (elementText == text) return element;
      link = element + ElementNextAt;
    }
    return nullptr;
  }

  // Links the element at `offset` into the list of `c`, which is kept in descending
  // order of Text (unsigned bytes, a prefix before the longer text). string_view compares
  // chars as unsigned bytes, as its traits require.
  SequenceError InsertElement(uint8_t c, uint16_t offset, std::string_view text) {
    uint8_t* link = nodeBlock_ + LinkSize * c;
    while (!IsNoneLink(link)) {
      const uint8_t* current = nodeBlock_ + StoredLinkOffset(link);
      std::string_view currentText(reinterpret_cast<const char*>(current + ElementTextAt),
                                   current[ElementLengthAt]);
      if (text == currentText) return SequenceError::DuplicateElement;
      if (text > currentText) break;
      link = nodeBlock_ + StoredLinkOffset(link) + ElementNextAt;
    }
    std::memcpy(nodeBlock_ + offset + ElementNextAt, link, LinkSize);
    PutStoredLink(link, offset);
    return SequenceError::Ok;
  }

  CollatingTable& table_;
  uint8_t* nodeBlock_;
  size_t nodeEnd_ = ListHeadsSize;
  uint16_t primaryCounter_ = 0;
  uint16_t secondaryCounter_ = 0;
  // Lists that come before every element and NilMarker are ignored, as after a NilMarker.
  uint16_t currentPrimary_ = 0;
  bool inBrackets_ = false;
  bool inBraces_ = false;
  bool previousWasNil_ = false;
  // The third level: inside a brace list inside a brace list, and its numbering.
  bool inThirdBraces_ = false;
  uint16_t thirdCounter_ = 0;
  // The offset of the element just stored, -1 after any other token.
  int32_t lastStored_ = -1;
  bool inExpansion_ = false;
  uint16_t expansionOwner_ = 0;
  std::vector<ElementWeights> expansionParts_;
  // The elements with a third weight or an expansion, by offset.
  struct PendingExtension {
    uint16_t Third = 0;
    std::vector<ElementWeights> Parts;
  };
  std::map<uint16_t, PendingExtension> pending_;
};

// The table's fields as a compilation starts: no element, no list.
void StartTable(CollatingTable& table, const std::string& fileName) {
  std::memset(table.SourceName, ' ', SourceNameSize);
  for (size_t i = 0; i < fileName.size() && i < SourceNameSize; ++i) {
    const char c = fileName[i];
    table.SourceName[i] = UpperChar(c);
  }
  table.PrimaryWidth = 1;
  table.SecondaryWidth = 1;
  table.HasSecondary = false;
  table.HasMultiChar = false;
  table.HasThird = false;
  table.ThirdWidth = 1;
  table.HasExpansions = false;
  std::memset(table.PrimaryByChar, 0, sizeof table.PrimaryByChar);
  std::memset(table.SecondaryByChar, 0, sizeof table.SecondaryByChar);
  std::memset(table.ListHeads, 0, sizeof table.ListHeads);
}

uint16_t ChooseMode(const CollatingTable& table) {
  if (table.Extended() || table.HasMultiChar || table.PrimaryWidth != 1 || table.SecondaryWidth != 1) return 3;
  return table.HasSecondary ? 2 : 1;
}

}  // namespace

SequenceError CollatingEngine::CompileSequence(const std::string& fileName, int16_t& lineNumber,
                                               std::string& lineText) {
  if (loaded_) return SequenceError::AlreadyLoaded;
  std::unique_ptr<File> file;
  if (fileSystem_.OpenRead(fileName, file) != 0) return SequenceError::CannotOpen;
  // The table is built aside and takes the place of the engine's only on success, so a
  // failed compilation leaves the engine as it was.
  CollatingTable table = table_;
  StartTable(table, fileName);
  uint8_t* reservation = heap_.Allocate(NodeReservationSize);
  if (reservation == nullptr) {
    file->Close();  // nothing was read; its result no longer matters
    return SequenceError::HeapOverflow;
  }
  uint8_t* nodeBlock = NodeBlockStart(reservation);

  TextReader reader(*file);
  Tokenizer tokens(reader);
  Compilation compilation(table, nodeBlock);
  SequenceError error = compilation.Run(tokens);
  if (file->Close() != 0 && error == SequenceError::Ok) error = SequenceError::CloseFailed;
  if (error != SequenceError::Ok) {
    heap_.Release(reservation);
    lineNumber = tokens.LineNumber();
    lineText = tokens.LineText();
    return error;
  }

  if (compilation.PrimaryCounter() > 255) table.PrimaryWidth = 2;
  table.Mode = ChooseMode(table);
  bool listed[256] = {};
  if (table.Mode == 3) {
    // NodeBlockLength counts the bytes before the NodeBlock's start as well; they are
    // saved as filler after the last element, and are zeroed so that files repeat.
    const size_t lead = static_cast<size_t>(nodeBlock - reservation);
    const size_t used = compilation.NodeEnd();
    table.NodeBlockLength = static_cast<uint16_t>(lead + used);
    std::memset(nodeBlock + used, 0, lead);
    heap_.Shrink(reservation, lead + table.NodeBlockLength);
    for (size_t c = 0; c < 256; ++c) PutStoredLink(table.ListHeads[c], static_cast<uint16_t>(LinkSize * c));
  } else {
    // The lists, about to be returned, still tell which characters are listed at all.
    for (size_t c = 0; c < 256; ++c) listed[c] = !IsNoneLink(nodeBlock + LinkSize * c);
    table.NodeBlockLength = 0;
    heap_.Release(reservation);
    nodeBlock = nullptr;
  }
  BecomeLoaded(table, nodeBlock, table.Extended() ? compilation.TakeExtensions() : ElementExtensions());
  if (nodeBlock == nullptr) std::memcpy(listedAlone_, listed, sizeof listed);
  return SequenceError::Ok;
}

}  // namespace qdx
