// Index trees: each index file holds one B-tree (every item, on inner pages as
// on leaves, is a real entry) mapping keys to data record numbers. Lookup,
// lookup of the first key not below a given one, stepping in both directions
// from a current position, insertion with page splits, deletion with
// predecessor replacement, borrowing and merging.
//
// Tree rules: items on a page ascend in entry order; the subtree LEFT_PAGE
// holds the entries below item 1, the subtree RIGHT_PAGE of item i those
// between items i and i + 1; all leaves lie at one depth; every page but the
// root holds 12 to 24 items, the root 1 to 24; an empty tree has ROOT 0.
//
// Entry order: keys compare byte by byte as unsigned values, a proper prefix
// being the smaller; with duplicates allowed, equal keys order by record
// number. Keys are compared exactly as stored (callers upper-case them).
//
// The key operations cut the caller's key variable to the index's key length
// first, so the caller sees the shortened key afterwards. Outcomes go to OK.
// A tree deeper than four levels is damage and ends the program through the
// keyed-file abort report.
#pragma once

#include <cstdint>
#include <string>

#include "engine/keyed_files.h"

namespace storage {

// Negative, zero or positive as (k1, r1) sorts before, with or after (k2, r2).
int COMP_KEY(const std::string& k1, const std::string& k2, int r1, int r2, bool dup);

// OK when an entry with exactly this key exists; R its record number (the
// smallest with duplicates) and the position on it. A failed search on a
// unique index leaves the position just before where the key would be; with
// duplicates, key and R hold the next entry above the key, if there is one.
void FIND_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key);
// The first entry whose key is not below key: key, R and the position on it.
void SEARCH_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key);
// The entry after (before) the position; from no position the first (last)
// entry. OK false at the end (start), and the position is cleared.
void NEXT_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key);
void PREV_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key);
void CLEAR_KEY(INDEX_FILE& x);
// The first entry after (key, R) in entry order, found from the root (so it
// needs no position): key and R receive it and the position is on it. OK
// false when there is none. R 0 with duplicates: the first entry of key.
void seek_after(INDEX_FILE& x, std::int16_t& R, std::string& key);
// Inserts (key, R). OK false when the entry exists (in a unique index: the
// key). The position is cleared.
void ADD_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key);
// Removes the entry with key (and, with duplicates, record number R); R gets
// the removed entry's record number. OK false when there is none. The
// position is cleared.
void DELETE_KEY(INDEX_FILE& x, std::int16_t& R, std::string& key);

}  // namespace storage
