/*
 * Checks the system-call tables and the reference built from them. Every entry must have a hash
 * not shared with any other, equal to crc32 of "$name@TAVRIN_INTER", plus a summary, a result and
 * a handler. The file docs/syscalls.md must then equal the generated Markdown byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "script/syscall_docs.h"
#include "script/syscall_registry.h"

namespace tavrin {
namespace {

TEST(SyscallDocs, EveryCallHasOneHashAndADescription) {
    std::set<uint32_t> hashes;
    for (std::span<const SysCall> table : all_syscall_tables())
        for (const SysCall& c : table) {
            SCOPED_TRACE(std::string(c.name));
            EXPECT_TRUE(hashes.insert(c.hash).second) << "two calls share a hash";
            EXPECT_EQ(c.hash, crc32("$" + std::string(c.name) + "@TAVRIN_INTER"));
            EXPECT_FALSE(c.summary.empty());
            EXPECT_FALSE(c.result.empty());
            EXPECT_NE(c.handler, nullptr);
        }
}

TEST(SyscallDocs, ReferenceMatchesTheTables) {
    std::string path = std::string(TAVRIN_SOURCE_DIR) + "/docs/syscalls.md";
    std::string expected = syscall_reference_markdown();
    // The temporary stream is closed at the end of this statement, before the file is reopened for
    // reading. Because of that order, an update run compares against what it has just written.
    if (std::getenv("TAVRIN_UPDATE_DOCS")) std::ofstream(path, std::ios::binary) << expected;
    std::ifstream in(path, std::ios::binary);
    std::stringstream present;
    present << in.rdbuf();
    EXPECT_EQ(present.str(), expected) << "docs/syscalls.md is out of date: run the test program with "
                                          "TAVRIN_UPDATE_DOCS=1 --gtest_filter=SyscallDocs.*";
}

} // namespace
} // namespace tavrin
