/*
 * Walks the table of control codes and checks each entry's bit fields, the uniqueness of codes and
 * names, and the lookup from code to name.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <quill/ioctl_codes.h>

namespace {

TEST(IoctlCodes, EveryCodeIsABufferedAnyAccessCodeOfTheQuillDeviceType) {
  for (const TIoctlCodeName& entry : g_aIoctlCodeNames) {
    SCOPED_TRACE(entry.lpszName);
    EXPECT_EQ(DEVICE_TYPE_FROM_CTL_CODE(entry.dwCode), 0xABF0u);
    EXPECT_EQ(METHOD_FROM_CTL_CODE(entry.dwCode), static_cast<ULONG>(METHOD_BUFFERED));
    // Bits 14 and 15 hold the access, bits 2 to 13 the function number, which must not be zero.
    EXPECT_EQ((entry.dwCode >> 14) & 3u, static_cast<ULONG>(FILE_ANY_ACCESS));
    EXPECT_NE((entry.dwCode >> 2) & 0xFFFu, 0u);
  }
}

TEST(IoctlCodes, CodesAndNamesAreDistinct) {
  std::set<ULONG> codes;
  std::set<std::string> names;
  for (const TIoctlCodeName& entry : g_aIoctlCodeNames) {
    EXPECT_TRUE(codes.insert(entry.dwCode).second) << entry.lpszName;
    EXPECT_TRUE(names.insert(entry.lpszName).second) << entry.lpszName;
  }
  // Pins the size of the table; adding or removing a code means changing this number too.
  EXPECT_EQ(codes.size(), 104u);
}

TEST(IoctlCodes, NameLookupFindsEveryCodeAndNothingElse) {
  for (const TIoctlCodeName& entry : g_aIoctlCodeNames) {
    EXPECT_STREQ(lpszGetIoctlName(entry.dwCode), entry.lpszName);
  }
  // The gaps of the table and foreign device types have no name.
  for (ULONG dwCode : {0xABF00370u, 0xABF00470u, 0xABF007F0u, 0xABF00000u, 0x00220010u, 0xABF00011u}) {
    // The last of these codes has 1 in its method bits, so a lookup that ignored them could
    // wrongly find a name.
    EXPECT_EQ(lpszGetIoctlName(dwCode), nullptr) << std::hex << dwCode;
  }
}

}  // namespace
