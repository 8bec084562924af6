/*
** memoheader_test.cpp: the "BI5" header's bytes as the host reads them.
*/
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "memo/memoheader.h"

namespace {

/* The header the library builds for a long column value, in its order. */
void BuildLongValueHeader(OD_MEMOHEADER *pHeader, uint32_t cbData)
{
    // Init has to come first: it zeroes bytes 0 to 73 and would wipe any field set before it.
    OD_MemoHeaderInit(pHeader);
    OD_MemoHeaderSetType(pHeader, 1);
    OD_MemoHeaderSetDataLen(pHeader, cbData);
    OD_MemoHeaderSetFlag2(pHeader, 1);
    // The length is computed from bPathLen, which Init left at 0, so it comes out as 74.
    OD_MemoHeaderSetLen(pHeader);
}

std::vector<unsigned char> FirstBytes(const OD_MEMOHEADER &h, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&h);
    return std::vector<unsigned char>(p, p + n);
}

TEST(MemoHeader, LongValueOf200BytesByteForByte)
{
    // Tag at offsets 0 to 2, header length 0x4A = 74 at 3 and 4, bFlag1 clear at 5, bFlag2 set at
    // 6, type 1 at 7 and 8.
    std::vector<unsigned char> want = {0x42, 0x49, 0x35, 0x4A, 0x00, 0x00, 0x01, 0x01, 0x00};
    want.insert(want.end(), 43, 0x00);                 /* offsets 9 to 51 */
    want.insert(want.end(), {0xC8, 0x00, 0x00, 0x00}); /* lDataLen */
    want.insert(want.end(), 18, 0x00);                 /* 56 to 73 */
    ASSERT_EQ(want.size(), 74u);

    OD_MEMOHEADER h;
    // A non-zero fill exposes any of the first 74 bytes that the header functions fail to write.
    memset(&h, 0xA5, sizeof h); /* whatever the record held before */
    BuildLongValueHeader(&h, 200);
    EXPECT_EQ(FirstBytes(h, 74), want);
    EXPECT_EQ(OD_MemoHeaderGetLen(&h), 74);
}

TEST(MemoHeader, EmptyValueMakesA74ByteBlock)
{
    OD_MEMOHEADER h;
    memset(&h, 0xA5, sizeof h);
    BuildLongValueHeader(&h, 0);
    EXPECT_EQ(OD_MemoHeaderGetLen(&h), 74);
    std::vector<unsigned char> bytes = FirstBytes(h, 74);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 52, bytes.begin() + 56),
              std::vector<unsigned char>(4, 0));
    EXPECT_NE(bytes[3], 0); /* the tag is not followed by a NUL */
    EXPECT_EQ(bytes[73], 0);
}

TEST(MemoHeader, FieldsAreLittleEndianAndFlagsAreZeroOrOne)
{
    OD_MEMOHEADER h;
    OD_MemoHeaderInit(&h);
    OD_MemoHeaderSetType(&h, 0x0304);
    OD_MemoHeaderSetDataLen(&h, 0x0A0B0C0Du);
    // 77 and -1 must both be stored as 1, not cut to their low byte.
    OD_MemoHeaderSetFlag1(&h, 77);
    OD_MemoHeaderSetFlag2(&h, -1);
    // Set before the length call, which reads it; 255 is the largest path length and makes the
    // total spill into the high byte.
    h.bPathLen = 255;
    OD_MemoHeaderSetLen(&h);

    std::vector<unsigned char> b = FirstBytes(h, 74);
    EXPECT_EQ(b[3], 0x49); /* 74 + 255 = 329 = 0x0149 */
    EXPECT_EQ(b[4], 0x01);
    EXPECT_EQ(OD_MemoHeaderGetLen(&h), 329);
    EXPECT_EQ(b[5], 1);
    EXPECT_EQ(b[6], 1);
    EXPECT_EQ(b[7], 0x04);
    EXPECT_EQ(b[8], 0x03);
    EXPECT_EQ((std::vector<unsigned char>(b.begin() + 52, b.begin() + 56)),
              (std::vector<unsigned char>{0x0D, 0x0C, 0x0B, 0x0A}));

    // Clearing after setting shows that the setters overwrite the old flag instead of merging with
    // it.
    OD_MemoHeaderSetFlag1(&h, 0);
    OD_MemoHeaderSetFlag2(&h, 0);
    EXPECT_EQ(h.bFlag1, 0);
    EXPECT_EQ(h.bFlag2, 0);
}

} // namespace
