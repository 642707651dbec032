// The Windows programs' resources as Windows reads them (Properties >
// Details, Explorer's icon, the loader's manifest): the version resource
// in English and Chinese from the product's own facts, the product's icon
// at every size, and the manifest with the supported Windows versions and
// the DPI awareness.
#include <windows.h>
// After windows.h.
#include <winver.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/ProductPicture.h"
#include "ui/Product.h"

namespace {

// One program under test: where it lies, and the file description expected in each language block
// of its version resource.
struct Program {
  const char* path;  // from the test program's folder (CMake gives it)
  const char* descriptionEn;
  const char* descriptionZh;
};

// Resolves against the folder of the running test program, not the current directory, so the tests
// can be started from anywhere.
std::wstring PathOf(const char* relative) {
  return QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath())
                                      .absoluteFilePath(QString::fromUtf8(relative)))
      .toStdWString();
}

// Keeps a copy of one file's version resource and looks values up in it. The constructor reports
// failure only by leaving the buffer empty, so check Found() before using Fixed() or String(). The
// pointer from Fixed() points into this buffer and is good only as long as the object lives.
class VersionInfo {
 public:
  explicit VersionInfo(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    // The buffer already has its full size here, so a failed read must empty it again or Found()
    // would be true for a block of zeros.
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool Found() const { return !data_.empty(); }
  const VS_FIXEDFILEINFO* Fixed() const {
    void* value = nullptr;
    UINT length = 0;
    // The root block holds the fixed part. Its length is checked before the cast, so a shorter
    // block is never read as the full structure.
    if (!VerQueryValueW(data_.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }
  QString String(const wchar_t* block, const wchar_t* name) const {
    // Builds a path such as \StringFileInfo\040904b0\ProductName. The block has to be named
    // because each language has its own set of strings.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length) || length == 0)
      return QString();
    return QString::fromWCharArray(static_cast<const wchar_t*>(value));
  }

 private:
  std::vector<char> data_;
};

// Each TEST_P below runs once for each Program listed at the end of the file.
class ProgramResources : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramResources, VersionInEnglishAndChineseFromTheProductsFacts) {
  const Program& p = GetParam();
  const VersionInfo info(PathOf(p.path));
  ASSERT_TRUE(info.Found()) << p.path << ": no version resource";
  const VS_FIXEDFILEINFO* fixed = info.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const QStringList numbers = QString::fromLatin1(kv27::kVersion).split(QLatin1Char('.'));
  // The version must have exactly two parts. The first goes into the high word and the second into
  // the low word, so "2.5" gives 2 and 5, and the two lower parts of the four-part file version
  // stay 0.
  ASSERT_EQ(numbers.size(), 2);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), numbers[0].toUInt());
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), numbers[1].toUInt());
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

  // Takes what follows the last slash, so "bin/tool.exe" gives "tool.exe", the name expected in
  // OriginalFilename for both languages.
  const QString program = QString::fromUtf8(p.path).section(QLatin1Char('/'), -1);
  struct Block {
    const wchar_t* id;
    QString product;
    QString description;
  };
  // A block id is a language and a code page in hex: 0409 is US English, 0804 is simplified
  // Chinese, and 04b0 is 1200, Unicode.
  for (const Block& b : {Block{L"040904b0", QString::fromUtf8(kv27::kProductNameEnglish),
                               QString::fromUtf8(p.descriptionEn)},
                         Block{L"080404b0", QString::fromUtf8(kv27::kProductNameChinese),
                               QString::fromUtf8(p.descriptionZh)}}) {
    SCOPED_TRACE(QString::fromWCharArray(b.id).toStdString());
    EXPECT_EQ(info.String(b.id, L"ProductName"), b.product);
    EXPECT_EQ(info.String(b.id, L"FileDescription"), b.description);
    EXPECT_EQ(info.String(b.id, L"ProductVersion"), QString::fromLatin1(kv27::kVersion));
    EXPECT_EQ(info.String(b.id, L"FileVersion"), QString::fromLatin1(kv27::kVersion));
    EXPECT_EQ(info.String(b.id, L"CompanyName"), QString::fromLatin1(kv27::kMakerName));
    EXPECT_EQ(info.String(b.id, L"LegalCopyright"), QString::fromLatin1(kv27::kCopyright));
    EXPECT_EQ(info.String(b.id, L"OriginalFilename"), program);
  }
}

// The program as a file of resources, not to run.
class Resources {
 public:
  // Maps the file as data, so none of the program's code runs. On failure the module is null,
  // which the tests check before they ask for data.
  explicit Resources(const std::wstring& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Resources() {
    if (module_) FreeLibrary(module_);
  }
  // The destructor frees the module, so a copy would free the same handle a second time.
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;
  HMODULE module() const { return module_; }
  // Returns a copy of the resource's bytes, which stays valid after the module is freed. A
  // resource that is absent or cannot be loaded gives an empty array, so callers check the size
  // before they index.
  QByteArray Data(const wchar_t* type, int id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!found) return QByteArray();
    HGLOBAL loaded = LoadResource(module_, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return QByteArray();
    return QByteArray(static_cast<const char*>(bytes), qsizetype(SizeofResource(module_, found)));
  }

 private:
  HMODULE module_;
};

TEST_P(ProgramResources, TheProductsIconAtEverySize) {
  const Resources file(PathOf(GetParam().path));
  ASSERT_NE(file.module(), nullptr);
  // The icon group: a header (reserved, type 1, count), then one entry of
  // 14 bytes per image.
  const QByteArray group = file.Data(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6);
  const int count = uchar(group[4]) | uchar(group[5]) << 8;
  ASSERT_EQ(count, int(std::size(kv27::kProgramIconSizes)));
  // The size must match exactly: four images would make 6 + 14 * 4 = 62 bytes.
  ASSERT_EQ(group.size(), 6 + 14 * count);
  for (int i = 0; i < count; ++i) {
    const int size = kv27::kProgramIconSizes[i];
    EXPECT_EQ(uchar(group[6 + 14 * i]), size == 256 ? 0 : size) << i;
  }
  // As Windows draws it for a large icon.
  HICON icon =
      static_cast<HICON>(LoadImageW(file.module(), MAKEINTRESOURCEW(1), IMAGE_ICON, 48, 48, 0));
  EXPECT_NE(icon, nullptr);
  // The icon was loaded without LR_SHARED, so the handle belongs to the caller and has to be
  // destroyed.
  if (icon) DestroyIcon(icon);
}

TEST_P(ProgramResources, TheManifestNamesWindows10AndPerMonitorDpiAwareness) {
  const Resources file(PathOf(GetParam().path));
  ASSERT_NE(file.module(), nullptr);
  // The checks below look for literal pieces of text, so a manifest with the same meaning but
  // other quoting or spacing fails them.
  const QString manifest = QString::fromUtf8(file.Data(RT_MANIFEST, 1));
  ASSERT_FALSE(manifest.isEmpty()) << "no manifest";
  // Windows 10 and 11 share one id.
  EXPECT_TRUE(manifest.contains(
      QStringLiteral("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")));
  // The pattern starts at the ">" that ends the opening tag, so the tag may carry attributes,
  // while the value itself must be exactly this one.
  EXPECT_TRUE(manifest.contains(QStringLiteral(">PerMonitorV2</dpiAwareness>")));
  EXPECT_TRUE(manifest.contains(QStringLiteral(">true/pm</dpiAware>")));
  EXPECT_TRUE(manifest.contains(QStringLiteral("level=\"asInvoker\"")));
  EXPECT_TRUE(manifest.contains(
      QStringLiteral("version=\"%1.0.0\"").arg(QString::fromLatin1(kv27::kVersion))));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramResources,
    ::testing::Values(Program{KV27_PROGRAM_PATH,
                              "KV27 two-channel analog module configuration tool",
                              "KV27 双通道模拟量模块配置工具"},
                      Program{KV27CTL_PROGRAM_PATH,
                              "KV27 two-channel analog module configuration tool, command line",
                              "KV27 双通道模拟量模块配置工具 (命令行)"}),
    [](const ::testing::TestParamInfo<Program>& info) {
      // Test names within a suite must be unique, so a third program in the list above needs its
      // own name here.
      return info.index == 0 ? "kv27" : "kv27ctl";
    });

}  // namespace
