// The play dialogs opened from the main window on the fake driver: the file
// chooser and its checks, the labels, the requests and the line records.
#include <CTPlayDialogs.h>
#include <TWavFile.h>

#include "line_dialog_fixture.h"

namespace {

class PlayDialogTest : public LineDialogTest {
 protected:
  // Samples are one byte in one-byte blocks, so the byte rate equals the sample rate. The callers
  // vary the rate to get files that the dialogs take or refuse.
  std::string WriteWav(const char* name, DWORD rate, DWORD codec, size_t bytes) {
    const std::string path = (dir / name).string();
    TWavFile wav;
    EXPECT_EQ(wav.dwCreate(path.c_str(), WAVE_FORMAT_MULAW), 0u);
    // The format fields are filled in after dwCreate and before the only write of data.
    wav.dwSampleRate = rate;
    wav.wBitsPerSample = 8;
    wav.wBlockAlign = 1;
    wav.dwAvgBytesPerSec = rate;
    wav.dwCodec = codec;
    // 0xFF is silence in G.711 mu-law.
    std::vector<BYTE> data(bytes, 0xFF);
    DWORD done = 0;
    EXPECT_EQ(wav.dwWrite(data.data(), static_cast<DWORD>(data.size()), &done), 0u);
    return path;
  }
  // The next open-file dialog answers with the path and tells what it was asked.
  void Choose(const std::string& path) {
    // The handler outlives this call, so the path is copied into it. It also uses the fixture to
    // fill asked, which is why the tests clear it before they end.
    SWTest::SetOpenFileHandler([this, path](const SWTest::OpenFileCall& call) -> std::optional<std::string> {
      asked = call;
      return path;
    });
  }
  SWTest::OpenFileCall asked = {};
};

TEST_F(PlayDialogTest, TheChooserShowsTheFilesCodecAndRefusesOtherRates) {
  Start();
  HWND hDialog = OpenLine(ID_PLAY_PARAMS, kFxo);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Воспроизведение. Линия 1");
  const std::string good = WriteWav("good.wav", 8000, 2, 4000);
  Choose(good);
  Click(hDialog, 1041);
  EXPECT_EQ(asked.title, "Выбор файла WAV или HFM");
  EXPECT_NE(asked.filter.find("*.wav;*.hfm"), std::string::npos) << asked.filter;
  EXPECT_EQ(SWTest::Text(hDialog, 1040), good);
  // This is the name shown for codec 2, the value given to WriteWav.
  EXPECT_EQ(SWTest::Text(hDialog, 11342), "G.711 mu-Law");
  EXPECT_EQ(SWTest::Text(hDialog, 11343), "4000");
  // The path is in the board's record while the dialog is still open: an accepted choice is stored
  // at once.
  EXPECT_EQ(std::u16string(Board(kFxo).wszPlayFile), (dir / "good.wav").u16string());

  // Codec and size are those of good.wav, so the rate of 16000 alone causes the refusal. The
  // earlier choice does not stay in the dialog either: its path and codec labels go blank.
  const std::string fast = WriteWav("fast.wav", 16000, 2, 4000);
  Choose(fast);
  Click(hDialog, 1041);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "CTPlaySetupDlg::SelectFile. Неподдерживаемый формат файла '" + fast + "'.");
  EXPECT_EQ(SWTest::Text(hDialog, 1040), "");
  EXPECT_EQ(SWTest::Text(hDialog, 11342), "");
  SWTest::SetOpenFileHandler({});
}

TEST_F(PlayDialogTest, WhileBrowsingTheChooserShowsTheSelectedFilesCodecAndSize) {
  Start();
  HWND hDialog = OpenLine(ID_PLAY_PARAMS, kFxo);
  const std::string good = WriteWav("good.wav", 8000, 2, 4000);
  const std::string text = (dir / "notes.wav").string();
  std::ofstream(text) << "no voice file";
  std::vector<std::string> shown;
  SWTest::SetOpenFileHandler([&](const SWTest::OpenFileCall& call) -> std::optional<std::string> {
    for (const std::string& path : {good, text}) {
      call.select(path);
      shown.push_back(SWTest::Text(call.hTemplate, 11343) + "|" + SWTest::Text(call.hTemplate, 11344));
    }
    return std::nullopt;
  });
  Click(hDialog, 1041);
  SWTest::SetOpenFileHandler({});
  EXPECT_EQ(shown, (std::vector<std::string>{"G.711 mu-Law|4000", "|"}));
  EXPECT_EQ(SWTest::Text(hDialog, 1040), "") << "Cancel keeps the old path";
}

TEST_F(PlayDialogTest, AnIsdnmLineChoosesImsFilesWithoutVolume) {
  Start();
  HWND hDialog = OpenLine(ID_PLAY_PARAMS, kIsdnm);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Эмуляция потока ISDN. Линия  7");
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1172));
  const std::string ims = (dir / "stream.ims").string();
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // it is chosen. Its text is no real stream, which shows that the content is not examined.
  std::ofstream(ims) << "not checked";
  Choose(ims);
  Click(hDialog, 1041);
  EXPECT_EQ(asked.title, "Выбор файла IMS");
  EXPECT_EQ(asked.defaultExt, "ims");
  EXPECT_EQ(SWTest::Text(hDialog, 1040), ims) << "IMS files are taken unchecked";
  EXPECT_TRUE(boxes.empty());
  SWTest::SetOpenFileHandler({});
}

TEST_F(PlayDialogTest, PlayingAnIdleLineFailsWithABoxAndVolumeGoesToTheBoard) {
  Start();
  const std::string good = WriteWav("good.wav", 8000, 2, 1600);
  // The path is put in the record before the dialog opens, so a file is at hand and the failed
  // start is due to the idle line.
  EditBoard(kFxo, [&](TLineCfg& c) { CopyPath(c.wszPlayFile, (dir / "good.wav").u16string().c_str()); });
  HWND hDialog = OpenLine(ID_PLAY_PARAMS, kFxo);
  Click(hDialog, 1042);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "CTQuillMBoard::dwStartPlayback. Ошибка вызова функции. Код ошибки 1.");
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1042)) << "the button stays pressed";
  Move(hDialog, 1172, 0);
  // Position 0 is mute and lies outside the scale. Above it a step is 3 dB: 12 shows 9 dB in the
  // group test and 15 shows 18 dB here.
  EXPECT_EQ(SWTest::Text(hDialog, 1175), "mute");
  Move(hDialog, 1172, 15);
  EXPECT_EQ(SWTest::Text(hDialog, 1175), "18 dB");
  // The failed start sends no volume; the two slider moves account for both requests.
  EXPECT_EQ(Sent(IOCTL_SET_VOLUME_PARAMS, 1), (Words{{kFxo, 0}, {kFxo, 15}}));
  Click(hDialog, IDOK);
  EXPECT_EQ(File(kFxo).dwPlayVolume, 15u);
}

TEST_F(PlayDialogTest, TheGroupStartsNothingWithoutAnActiveLineAndStoresTheVolumeInEveryLine) {
  Start();
  const std::string good = WriteWav("good.wav", 8000, 2, 1600);
  EditBoard(kFxo, [&](TLineCfg& c) { CopyPath(c.wszPlayFile, (dir / "good.wav").u16string().c_str()); });
  // This line starts without a file, so a path stored by the group start would be visible in its
  // record.
  EditBoard(kFxs, [&](TLineCfg& c) { c.wszPlayFile[0] = 0; });
  HWND hDialog = OpenGroup(ID_GROUP_PLAY, {kFxo, kFxs, kH100});
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 1040), good) << "from the first selected line";
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 11296));
  Click(hDialog, 11296);
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 11296)) << "released afterwards";
  EXPECT_EQ(Board(kFxs).wszPlayFile[0], 0) << "no line was active: nothing stored";

  fake->Fail(IOCTL_SET_VOLUME_PARAMS, ERROR_ACCESS_DENIED);
  Move(hDialog, 1172, 12);
  EXPECT_EQ(SWTest::Text(hDialog, 1175), "9 dB");
  ASSERT_EQ(boxes.size(), 1u);
  // Three lines are selected but one request goes out. The records do not depend on the board's
  // answer: all three lines have 12 in the file, even those the walk did not reach.
  EXPECT_EQ(Sent(IOCTL_SET_VOLUME_PARAMS, 1).size(), 1u) << "the walk ends at the first refusal";
  for (DWORD line : {kFxo, kFxs, kH100}) EXPECT_EQ(File(line).dwPlayVolume, 12u) << line;

  Choose(WriteWav("fast.wav", 16000, 2, 1600));
  Click(hDialog, 1041);
  // The count includes the volume refusal above, so one box is new.
  EXPECT_EQ(boxes.size(), 2u) << "the refused file's own message";
  EXPECT_EQ(SWTest::Text(hDialog, 1040), "");
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 11296)) << "no file to start";
  EXPECT_EQ(std::u16string(Board(kFxo).wszPlayFile), (dir / "good.wav").u16string()) << "a refused file is not stored";
  SWTest::SetOpenFileHandler({});
}

}  // namespace
