// The workbook writer's memory: a 10,000-row and a 100,000-row working file of realistic shops,
// each turned into a workbook by a fresh process of its own, whose peak resident size is read
// when it ends. Constant-memory writing should keep the two peaks alike.
//
//     ./build-rel/bench/zbg_bench_workbook
//
// The child runs as `zbg_bench_workbook --write ROWS OUTPUT` and writes the workbook only.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/cp932.h"
#include "harvest/csv_output.h"
#include "harvest/workbook.h"

namespace {

// One shop's 46 values, told apart by its number.
std::vector<std::string> ShopValues(std::size_t n) {
    // Every id has seven digits and is unique per row: 1000000 + n gives "1000000" for shop 0 and
    // "1099999" for shop 99999.
    const std::string id = std::to_string(1000000 + n);
    // Indexes 0 to 45 are filled below, so this stays in range only while kShopColumnCount is at
    // least 46.
    std::vector<std::string> v(zbg::kShopColumnCount);
    v[0] = id;
    v[1] = "炭火焼き鳥 とり吉 渋谷本店 " + id;
    v[2] = "スミビヤキトリ トリキチ シブヤホンテン";
    v[3] = "焼き鳥・串焼き";
    v[4] = "渋谷";
    v[5] = "備長炭で一本一本丁寧に焼き上げる焼き鳥が自慢のお店です。厳選した地鶏を使い、"
           "塩とタレの二種類でお楽しみいただけます。駅から徒歩3分、仕事帰りの一杯にも、"
           "ご宴会にもご利用ください。季節の一品料理や日本酒も豊富に取り揃えております。";
    // Values built with a modulo vary from row to row, so rows are not identical. For example, n =
    // 31 gives street number 31 % 30 + 1 = 2 and phone suffix 1000 + 31 = 1031.
    v[6] = "東京都渋谷区道玄坂2-" + std::to_string(n % 30 + 1) + "-5 とり吉ビル3F";
    v[7] = "JR渋谷駅 ハチ公口 徒歩3分";
    v[8] = "03-1234-" + std::to_string(1000 + n % 9000);
    v[9] = "050-0000-" + std::to_string(1000 + n % 9000);
    v[10] = "月～金 17:00～翌0:00（料理L.O. 23:00 ドリンクL.O. 23:30）土・日・祝日 16:00～23:00";
    v[11] = "15:00～23:00";
    v[12] = "24時間受付";
    v[13] = "年末年始";
    v[14] = "3000円（通常平均）3500円（宴会平均）";
    v[15] = "貯める 使える";
    v[16] = "利用可 VISA マスター アメックス DINERS JCB";
    v[17] = "利用不可";
    v[18] = "PayPay、楽天ペイ";
    v[19] = "お通し代 300円";
    v[20] = "48席（カウンター8席、テーブル40席）";
    v[21] = "40人";
    v[22] = "あり ：4名様～10名様の個室をご用意しております。";
    v[23] = "なし";
    v[24] = "なし";
    v[25] = "貸切可 ：30名様～";
    v[26] = "全席禁煙";
    v[27] = "docomo、au、SoftBank、Y!mobile";
    v[28] = "あり";
    v[29] = "なし";
    v[30] = "なし";
    v[31] = "";
    v[32] = "あり ：2時間飲み放題 1500円";
    v[33] = "なし";
    v[34] = "日本酒あり、焼酎あり、ワインあり";
    v[35] = "お子様連れ歓迎";
    v[36] = "ご相談ください";
    v[37] = "";
    v[38] = "従業員のマスク着用、店内の換気";
    v[39] = std::to_string(n % 200);
    v[40] = "店舗からの情報";
    v[41] = "2026年3月1日";
    // The appended digits change the length of the coordinate text: n = 7 gives "35.65807", while
    // n = 42 gives "35.658042".
    v[42] = "35.6580" + std::to_string(n % 100);
    v[43] = "139.6980" + std::to_string(n % 100);
    v[44] = "https://torikichi.example.jp/";
    v[45] = "https://www.example.jp/shop/" + id + "/";
    return v;
}

void WriteRows(const std::string& path, std::size_t rows) {
    std::ofstream out(path, std::ios::binary);
    // The header comes first. Each row is then every value in double quotes with a comma after it,
    // the last one included, and ends with CRLF.
    out << zbg::CsvHeaderLine(zbg::RowForm::Plain);
    for (std::size_t n = 0; n < rows; ++n) {
        for (const std::string& value : ShopValues(n)) {
            out << '"' << value << "\",";
        }
        out << "\r\n";
    }
}

// This is the child's whole work. It writes the workbook and nothing else; on failure it prints
// the error text and returns 1, which Measure's exit-status check catches.
int WriteOnly(const std::string& rows, const std::string& output) {
    zbg::WorkbookJob job;
    job.rowsPath = rows;
    job.outputPath = output;
    job.created = 1772357400;
    const zbg::Result<zbg::WorkbookFile> written = zbg::WriteWorkbook(job);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().text.c_str());
        return 1;
    }
    return 0;
}

// kib is the child's ru_maxrss, which is in kilobytes on Linux. seconds runs from the fork until
// the child is reaped. bytes is the workbook's size on disk.
struct Peak {
    long kib = 0;
    double seconds = 0;
    std::uintmax_t bytes = 0;
};

// Writes a working file of rows shops and has a fresh process make its workbook.
bool Measure(const std::filesystem::path& folder, std::size_t rows, Peak& peak) {
    const std::string rowsPath = (folder / ("rows-" + std::to_string(rows) + ".txt")).string();
    const std::string output = (folder / ("shops-" + std::to_string(rows) + ".xlsx")).string();
    WriteRows(rowsPath, rows);
    // The clock starts after the rows file is written, so seconds covers process start-up, exec
    // and the workbook writing only.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // /proc/self/exe runs this same binary again, and main takes its --write branch. If exec
        // fails, _exit(127) ends the child without running the parent's exit handlers, and the
        // non-zero status makes Measure return false.
        execl("/proc/self/exe", "zbg_bench_workbook", "--write", rowsPath.c_str(), output.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this child alone, so the peak excludes the parent that built the
    // rows. A failed fork, an abnormal end or a non-zero status all give false and leave the files
    // for main's remove_all.
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    peak.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak.kib = usage.ru_maxrss;
    peak.bytes = std::filesystem::file_size(output);
    std::filesystem::remove(rowsPath);
    std::filesystem::remove(output);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write") {
        return WriteOnly(argv[2], argv[3]);
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zbg-bench-workbook-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Peak small;
    Peak large;
    // && short-circuits, so the 100,000-row run is skipped if the small one fails.
    const bool measured = Measure(folder, 10000, small) && Measure(folder, 100000, large);
    // The folder is removed before the result is checked, so it goes on failure as well.
    std::filesystem::remove_all(folder);
    if (!measured) {
        std::fprintf(stderr, "a workbook could not be written\n");
        return 1;
    }
    std::printf("rows      peak RSS (KiB)  workbook (bytes)  seconds\n");
    std::printf("10000     %14ld  %16ju  %7.2f\n", small.kib, small.bytes, small.seconds);
    std::printf("100000    %14ld  %16ju  %7.2f\n", large.kib, large.bytes, large.seconds);
    // A ratio near 1 means the peak does not grow with the rows; for example, 52000 / 50000 KiB
    // prints 1.040.
    std::printf("ratio     %14.3f\n", static_cast<double>(large.kib) / static_cast<double>(small.kib));
    return 0;
}
