// The loops of the merge written on this thread for the reverse and unique orders
// (merge_here.h).
#include "sorter/merge/merge_here.h"

namespace qdx {

// Defines what merge_here.h declares extern; without these three definitions a caller of such a
// loop would not link.
template void WriteMergedHereIn<KeyDirection::Ascending, true>(Platform&, const SortState&,
                                                             std::vector<MergeSource>&, RecordCopier*, File&,
                                                             std::string_view);
// With Unique false the repeat test is not compiled in, so entries with equal keys are all
// written.
template void WriteMergedHereIn<KeyDirection::Descending, false>(Platform&, const SortState&,
                                                               std::vector<MergeSource>&, RecordCopier*, File&,
                                                               std::string_view);
// Equal keys still come by ascending location, so the record kept is the one at the lowest.
template void WriteMergedHereIn<KeyDirection::Descending, true>(Platform&, const SortState&,
                                                              std::vector<MergeSource>&, RecordCopier*, File&,
                                                              std::string_view);

}  // namespace qdx
