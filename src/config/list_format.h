// The ArchiveListFormat template language.
//
// A template is one line laid over an archiver's listing: runs of keyword
// letters mark the columns of the fields of interest, every other character
// only takes up a column. Compiling a template finds the first occurrence of
// each keyword, in the order of the keyword table, and records where the
// field starts and how wide it is. The tokens therefore come in keyword-table
// order, not in column order; the listing parser applies them in that order.
#ifndef DUPSIFT_CONFIG_LIST_FORMAT_H_
#define DUPSIFT_CONFIG_LIST_FORMAT_H_

#include <string_view>
#include <vector>

#include "config/definitions.h"

namespace dupsift {

// Compiles one template into its tokens, in keyword-table order.
std::vector<ListFormatToken> compile_list_format(std::string_view format);
// Compiles the list_format of every complete archiver into its tokens.
void parse_list_formats(Configuration* configuration);

}  // namespace dupsift

#endif  // DUPSIFT_CONFIG_LIST_FORMAT_H_
