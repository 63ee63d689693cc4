#pragma once

// Ownership of a libplist tree: the node and everything under it are freed
// together when the owner goes.

#include <plist/plist.h>

#include <memory>

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;
