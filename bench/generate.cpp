// Writes a benchmark job into a directory: a name file, a collating sequence for it and the
// control files that tie them together.
//
//   bench_generate DIRECTORY [RECORDS [SEED]]
//
// The job is a pure function of RECORDS and SEED: the generator uses its own random numbers
// (SplitMix64) and no library distribution, so every machine and compiler writes the same bytes.
// The records are written as they are made, a block at a time, so an input of many gigabytes
// takes no more memory than a small one.
//
// Files written (DOS text, CR LF):
//   input.txt       RECORDS lines "Surname, Given [I.], Place" of about 50 characters
//   sequence.txt    two-level sequence: the space, then a-z with the digraphs ch, ll and rr as
//                   letters of their own, capitals at the second level, - ' , . ignored
//   control.txt     "S sequence.txt" and "K 1 60"
//   control-tbl.txt the same with "S sequence.tbl", for the compiled form made by tblmaker

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr long DefaultRecords = 11L * 16383L;
constexpr uint64_t DefaultSeed = 1;

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform enough for picking among a few thousand items; the bias of the modulo is negligible.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }

  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  uint64_t state_;
};

// Syllables weighted by repetition; the digraphs appear often enough that the key builder
// meets them in most records.
const std::vector<std::string> Onsets = {
    "b", "c", "ch", "ch", "d", "f", "g", "h", "j", "l", "ll", "ll", "m", "n", "p", "qu",
    "r", "s", "t", "v", "z", "br", "cr", "gr", "pl", "tr", "",  "",   "rr"};
const std::vector<std::string> Vowels = {"a", "e", "i", "o", "u", "a", "e", "o", "ia", "ue"};
const std::vector<std::string> Codas = {"", "", "", "", "n", "s", "r", "l", "z", "nd", "rr"};

std::string Capitalize(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
  }
  return word;
}

std::string ToCapitals(std::string word) {
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return word;
}

// A word of `syllables` syllables; "rr" never starts a word.
// Appending piece by piece: "literal" + std::string trips a false -Wrestrict in g++ 12.
void AppendWord(std::string& text, const char* joiner, const std::string& word) {
  text += joiner;
  text += word;
}

std::string MakeWord(Random& random, size_t syllables) {
  std::string word;
  for (size_t i = 0; i < syllables; ++i) {
    std::string onset = random.Pick(Onsets);
    if (word.empty() && onset == "rr") onset = "r";
    word += onset + random.Pick(Vowels);
  }
  std::string coda = random.Pick(Codas);
  if (coda == "rr") coda = "r";
  return Capitalize(word + coda);
}

std::vector<std::string> MakeSurnames(Random& random, size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string name = MakeWord(random, 3 + random.Below(2));
    if (random.Chance(6)) name.insert(0, "O'");
    if (random.Chance(30)) AppendWord(name, "-", MakeWord(random, 2 + random.Below(2)));
    if (random.Chance(4)) name = ToCapitals(name);
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> MakeGivenNames(Random& random, size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string name = MakeWord(random, 2 + random.Below(2));
    if (random.Chance(10)) AppendWord(name, "-", MakeWord(random, 2));
    if (random.Chance(25)) AppendWord(name, " ", MakeWord(random, 2 + random.Below(2)));
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> MakePlaces(Random& random, size_t count) {
  static const std::vector<std::string> Joiners = {" de ", " del ", " de la ", " y ", " "};
  std::vector<std::string> places;
  for (size_t i = 0; i < count; ++i) {
    std::string place = MakeWord(random, 3 + random.Below(2));
    if (random.Chance(45)) {
      AppendWord(place, random.Pick(Joiners).c_str(), MakeWord(random, 2 + random.Below(2)));
    }
    places.push_back(place);
  }
  return places;
}

std::string MakeRecord(Random& random, const std::vector<std::string>& surnames,
                       const std::vector<std::string>& givenNames,
                       const std::vector<std::string>& places) {
  std::string record = random.Pick(surnames);
  AppendWord(record, ", ", random.Pick(givenNames));
  if (random.Chance(40)) {
    record += " ";
    record += static_cast<char>('A' + random.Below(26));
    record += ".";
  }
  AppendWord(record, ", ", random.Pick(places));
  if (random.Chance(45)) AppendWord(record, ", ", random.Pick(places));
  return record;
}

std::string SequenceText() {
  std::string text =
      "* Names: the space first, then the letters; ch, ll and rr are letters of their own.\r\n"
      "* Capitals sort with their small letters and after them at the second level.\r\n"
      "<nil> [ - ' , . ]\r\n"
      "<32>\r\n";
  for (char c = 'a'; c <= 'z'; ++c) {
    const std::string small(1, c);
    const std::string capital(1, static_cast<char>(c - 'a' + 'A'));
    text += small + " { " + capital + " }\r\n";
    if (c == 'c' || c == 'l' || c == 'r') {
      const std::string next = (c == 'c') ? "h" : small;
      const std::string nextCapital = ToCapitals(next);
      text += small + next + " { " + capital + next + " " + capital + nextCapital + " " + small +
              nextCapital + " }\r\n";
    }
  }
  return text;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::cerr << "bench_generate: cannot write " << path << "\n";
    return false;
  }
  return true;
}

// Writes `records` records to `path` in blocks of about a mebibyte.
bool WriteRecords(const std::string& path, uint64_t records, Random& random,
                  const std::vector<std::string>& surnames,
                  const std::vector<std::string>& givenNames,
                  const std::vector<std::string>& places) {
  constexpr size_t BlockBytes = 1 << 20;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::string block;
  block.reserve(BlockBytes + 512);
  for (uint64_t i = 0; i < records && file; ++i) {
    block += MakeRecord(random, surnames, givenNames, places);
    block += "\r\n";
    if (block.size() >= BlockBytes || i + 1 == records) {
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  file.close();
  if (!file) {
    std::cerr << "bench_generate: cannot write " << path << "\n";
    return false;
  }
  return true;
}

bool ParseNumber(const char* text, uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *text != '\0' && *text != '-' && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t records = DefaultRecords;
  uint64_t seed = DefaultSeed;
  if (argc < 2 || argc > 4 || (argc > 2 && !ParseNumber(argv[2], records)) ||
      (argc > 3 && !ParseNumber(argv[3], seed))) {
    std::cerr << "usage: bench_generate DIRECTORY [RECORDS [SEED]]\n";
    return 2;
  }
  const std::string directory = argv[1];

  Random random(seed);
  const auto surnames = MakeSurnames(random, 4000);
  const auto givenNames = MakeGivenNames(random, 600);
  const auto places = MakePlaces(random, 900);

  const bool written = WriteRecords(directory + "/input.txt", records, random, surnames,
                                    givenNames, places) &&
                       WriteFile(directory + "/sequence.txt", SequenceText()) &&
                       WriteFile(directory + "/control.txt", "S sequence.txt\r\nK 1 60\r\n") &&
                       WriteFile(directory + "/control-tbl.txt", "S sequence.tbl\r\nK 1 60\r\n");
  return written ? 0 : 1;
}
