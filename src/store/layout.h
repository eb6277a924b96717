// Fixed facts of the store file layout, shared by the reader and the writer.
//
// A store is a chain of entries starting at offset 0. Every integer is little-endian and unsigned,
// every offset a u32 from the start of the file (0 means "none"), and nothing is aligned.
#pragma once

#include <cstdint>
#include <string_view>

namespace Quorvel_v4::layout {

// File head and entries: [+0 unused u32][+4 next entry u32][+8 kind name 8 bytes][+16 body].
inline constexpr uint32_t kLinkOffset = 4;
inline constexpr uint32_t kKindOffset = 8;
inline constexpr uint32_t kEntryBody = 16;

// Namespace record (body of a "@NAMESPC" entry): [+0 parent record][+4 name].
inline constexpr uint32_t kNamespaceParent = 0;
inline constexpr uint32_t kNamespaceName = 4;
inline constexpr uint32_t kNamespaceSize = 12;

// Data node (body of a "@DATA" entry): [+0 namespace][+4 name][+12 type][+16 value block].
inline constexpr uint32_t kNodeNamespace = 0;
inline constexpr uint32_t kNodeName = 4;
inline constexpr uint32_t kNodeType = 12;
inline constexpr uint32_t kNodeBlock = 16;
inline constexpr uint32_t kNodeSize = 20;

// Block: an 8-byte header the reader skips, then the data.
inline constexpr uint32_t kBlockData = 8;

// A type reference T points at an 8-byte tag; the type body TB = T + 8 is
// [+0 unused][+4 type name][+12 inline size][+16 member count or element type][+20 members or
// element count]. A member row is [8-byte name][u32 type reference].
inline constexpr uint32_t kTypeBody = 8;
inline constexpr uint32_t kTypeName = 4;
inline constexpr uint32_t kTypeSize = 12;
inline constexpr uint32_t kTypeWord16 = 16;
inline constexpr uint32_t kTypeWord20 = 20;
inline constexpr uint32_t kMemberRowSize = 12;

// A counted array's inline value is the u32 offset P of a block whose data starts with the
// element count: count at P + 8, element i at P + 12 + i * element size.
inline constexpr uint32_t kCountedCount = 8;
inline constexpr uint32_t kCountedElements = 12;

// Typed reference, 12 bytes inline: offset within the block data, block offset, type reference.
inline constexpr uint32_t kTypedRefSize = 12;

// Entry kinds the reader understands.
inline constexpr std::string_view kKindData = "@DATA";
inline constexpr std::string_view kKindNamespace = "@NAMESPC";

// Type names the reader recognises.
inline constexpr std::string_view kTypeU16 = "u16";
inline constexpr std::string_view kTypeU32 = "u32";
inline constexpr std::string_view kTypeChar = "cUTF8";
inline constexpr std::string_view kTypeText = "UTF8";
inline constexpr std::string_view kTypeBinary = "BINARY";

// Names the reader looks up.
inline constexpr std::string_view kHeaderNamespace = "database";
inline constexpr std::string_view kReleaseNode = "release";
inline constexpr std::string_view kTablesNode = "tables";
inline constexpr std::string_view kRecordField = "$record";

// Size of a stored identifier.
inline constexpr uint32_t kGuidSize = 16;

}  // namespace Quorvel_v4::layout
