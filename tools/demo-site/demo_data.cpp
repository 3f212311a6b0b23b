/*
 * Holds the fixed tables behind the demo site as constexpr arrays in an anonymous namespace and
 * exposes them only through lookup functions and read-only spans. Prefecture and Genre take the
 * 1-based numbers used in paths and throw std::out_of_range outside 1..47 and 1..17. Regions,
 * NameHeads, NameTails and Accents hand out whole tables. Each prefecture entry points at its own
 * sub-area array, and each genre at its sub-genre and style arrays, so the order of entries inside
 * those arrays fixes the codes the site prints. All spans refer to static storage and stay valid
 * for the whole run.
 */
#include "demo_data.h"

#include <array>
#include <stdexcept>

namespace zbg::demo {
namespace {

// Sub-area arrays are numbered from their first entry, which is sub-area 01, so moving an entry
// changes which X code names it. Here two sub-areas share 札幌市中央区, so the city alone does not
// single out a sub-area.
constexpr SubAreaInfo kHokkaido[] = {{"札幌駅・大通", "札幌市中央区", "札幌"},
                                     {"すすきの", "札幌市中央区", "すすきの"},
                                     {"函館", "函館市", "函館"},
                                     {"旭川", "旭川市", "旭川"},
                                     {"小樽", "小樽市", "小樽"}};
// The station may differ from the sub-area name, as 八戸 uses 本八戸; the station is what becomes a
// shop's branch name.
constexpr SubAreaInfo kAomori[] = {
    {"青森駅周辺", "青森市", "青森"}, {"弘前", "弘前市", "弘前"}, {"八戸", "八戸市", "本八戸"}};
constexpr SubAreaInfo kIwate[] = {{"盛岡", "盛岡市", "盛岡"}, {"一関", "一関市", "一ノ関"}, {"花巻", "花巻市", "花巻"}};
// 仙台駅周辺 and 国分町 share a city but give different stations.
constexpr SubAreaInfo kMiyagi[] = {
    {"仙台駅周辺", "仙台市青葉区", "仙台"}, {"国分町", "仙台市青葉区", "勾当台公園"}, {"石巻", "石巻市", "石巻"}};
constexpr SubAreaInfo kAkita[] = {
    {"秋田駅周辺", "秋田市", "秋田"}, {"横手", "横手市", "横手"}, {"大館", "大館市", "大館"}};
constexpr SubAreaInfo kYamagata[] = {
    {"山形駅周辺", "山形市", "山形"}, {"米沢", "米沢市", "米沢"}, {"酒田", "酒田市", "酒田"}};
// Arrays hold between three and six sub-areas; SubAreaCount in demo_html.cpp reads each length
// from the span, so no count is fixed anywhere else.
constexpr SubAreaInfo kFukushima[] = {{"福島駅周辺", "福島市", "福島"},
                                      {"郡山", "郡山市", "郡山"},
                                      {"いわき", "いわき市", "いわき"},
                                      {"会津若松", "会津若松市", "会津若松"}};
constexpr SubAreaInfo kIbaraki[] = {
    {"水戸", "水戸市", "水戸"}, {"つくば", "つくば市", "つくば"}, {"日立", "日立市", "日立"}};
constexpr SubAreaInfo kTochigi[] = {
    {"宇都宮", "宇都宮市", "宇都宮"}, {"小山", "小山市", "小山"}, {"日光", "日光市", "日光"}};
constexpr SubAreaInfo kGunma[] = {{"前橋", "前橋市", "前橋"}, {"高崎", "高崎市", "高崎"}, {"太田", "太田市", "太田"}};
constexpr SubAreaInfo kSaitama[] = {{"大宮", "さいたま市大宮区", "大宮"},
                                    {"浦和", "さいたま市浦和区", "浦和"},
                                    {"川越", "川越市", "川越"},
                                    {"所沢", "所沢市", "所沢"}};
constexpr SubAreaInfo kChiba[] = {{"千葉駅周辺", "千葉市中央区", "千葉"},
                                  {"船橋", "船橋市", "船橋"},
                                  {"柏", "柏市", "柏"},
                                  {"松戸", "松戸市", "松戸"}};
// Tokyo holds six entries, the most of any prefecture; 渋谷 in second place is X1302, the sub-area
// the shop-piece test expects.
constexpr SubAreaInfo kTokyo[] = {{"新宿", "新宿区", "新宿"}, {"渋谷", "渋谷区", "渋谷"},
                                  {"池袋", "豊島区", "池袋"}, {"銀座", "中央区", "銀座"},
                                  {"上野", "台東区", "上野"}, {"吉祥寺", "武蔵野市", "吉祥寺"}};
constexpr SubAreaInfo kKanagawa[] = {{"横浜駅周辺", "横浜市西区", "横浜"},
                                     {"関内", "横浜市中区", "関内"},
                                     {"川崎", "川崎市川崎区", "川崎"},
                                     {"藤沢", "藤沢市", "藤沢"}};
constexpr SubAreaInfo kNiigata[] = {
    {"新潟駅周辺", "新潟市中央区", "新潟"}, {"長岡", "長岡市", "長岡"}, {"上越", "上越市", "高田"}};
constexpr SubAreaInfo kToyama[] = {
    {"富山駅周辺", "富山市", "富山"}, {"高岡", "高岡市", "高岡"}, {"魚津", "魚津市", "魚津"}};
constexpr SubAreaInfo kIshikawa[] = {
    {"金沢駅周辺", "金沢市", "金沢"}, {"片町・香林坊", "金沢市", "野町"}, {"小松", "小松市", "小松"}};
constexpr SubAreaInfo kFukui[] = {
    {"福井駅周辺", "福井市", "福井"}, {"敦賀", "敦賀市", "敦賀"}, {"鯖江", "鯖江市", "鯖江"}};
constexpr SubAreaInfo kYamanashi[] = {
    {"甲府", "甲府市", "甲府"}, {"富士吉田", "富士吉田市", "富士山"}, {"甲斐", "甲斐市", "竜王"}};
constexpr SubAreaInfo kNagano[] = {{"長野駅周辺", "長野市", "長野"},
                                   {"松本", "松本市", "松本"},
                                   {"上田", "上田市", "上田"},
                                   {"軽井沢", "北佐久郡軽井沢町", "軽井沢"}};
constexpr SubAreaInfo kGifu[] = {
    {"岐阜駅周辺", "岐阜市", "岐阜"}, {"大垣", "大垣市", "大垣"}, {"高山", "高山市", "高山"}};
constexpr SubAreaInfo kShizuoka[] = {
    {"静岡駅周辺", "静岡市葵区", "静岡"}, {"浜松", "浜松市中央区", "浜松"}, {"沼津", "沼津市", "沼津"}};
constexpr SubAreaInfo kAichi[] = {{"名古屋駅", "名古屋市中村区", "名古屋"},
                                  {"栄", "名古屋市中区", "栄"},
                                  {"豊橋", "豊橋市", "豊橋"},
                                  {"岡崎", "岡崎市", "東岡崎"}};
constexpr SubAreaInfo kMie[] = {
    {"津", "津市", "津"}, {"四日市", "四日市市", "近鉄四日市"}, {"伊勢", "伊勢市", "伊勢市"}};
constexpr SubAreaInfo kShiga[] = {{"大津", "大津市", "大津"}, {"草津", "草津市", "草津"}, {"彦根", "彦根市", "彦根"}};
// Kyoto's first entry is 河原町, not the station area, so X2601 is 河原町.
constexpr SubAreaInfo kKyoto[] = {{"河原町", "京都市中京区", "京都河原町"},
                                  {"京都駅周辺", "京都市下京区", "京都"},
                                  {"祇園", "京都市東山区", "祇園四条"},
                                  {"宇治", "宇治市", "宇治"}};
constexpr SubAreaInfo kOsaka[] = {{"梅田", "大阪市北区", "梅田"},
                                  {"難波", "大阪市中央区", "なんば"},
                                  {"天王寺", "大阪市天王寺区", "天王寺"},
                                  {"京橋", "大阪市都島区", "京橋"}};
constexpr SubAreaInfo kHyogo[] = {{"三宮", "神戸市中央区", "三宮"},
                                  {"姫路", "姫路市", "姫路"},
                                  {"西宮", "西宮市", "西宮北口"},
                                  {"尼崎", "尼崎市", "尼崎"}};
constexpr SubAreaInfo kNara[] = {
    {"奈良駅周辺", "奈良市", "近鉄奈良"}, {"橿原", "橿原市", "大和八木"}, {"生駒", "生駒市", "生駒"}};
constexpr SubAreaInfo kWakayama[] = {
    {"和歌山駅周辺", "和歌山市", "和歌山"}, {"田辺", "田辺市", "紀伊田辺"}, {"白浜", "西牟婁郡白浜町", "白浜"}};
constexpr SubAreaInfo kTottori[] = {
    {"鳥取駅周辺", "鳥取市", "鳥取"}, {"米子", "米子市", "米子"}, {"倉吉", "倉吉市", "倉吉"}};
constexpr SubAreaInfo kShimane[] = {
    {"松江", "松江市", "松江"}, {"出雲", "出雲市", "出雲市"}, {"浜田", "浜田市", "浜田"}};
constexpr SubAreaInfo kOkayama[] = {
    {"岡山駅周辺", "岡山市北区", "岡山"}, {"倉敷", "倉敷市", "倉敷"}, {"津山", "津山市", "津山"}};
constexpr SubAreaInfo kHiroshima[] = {{"広島駅周辺", "広島市南区", "広島"},
                                      {"八丁堀・流川", "広島市中区", "八丁堀"},
                                      {"福山", "福山市", "福山"},
                                      {"呉", "呉市", "呉"}};
constexpr SubAreaInfo kYamaguchi[] = {
    {"下関", "下関市", "下関"}, {"山口駅周辺", "山口市", "山口"}, {"周南", "周南市", "徳山"}};
constexpr SubAreaInfo kTokushima[] = {
    {"徳島駅周辺", "徳島市", "徳島"}, {"鳴門", "鳴門市", "鳴門"}, {"阿南", "阿南市", "阿南"}};
constexpr SubAreaInfo kKagawa[] = {{"高松", "高松市", "高松"}, {"丸亀", "丸亀市", "丸亀"}, {"坂出", "坂出市", "坂出"}};
constexpr SubAreaInfo kEhime[] = {
    {"松山", "松山市", "松山市"}, {"今治", "今治市", "今治"}, {"新居浜", "新居浜市", "新居浜"}};
constexpr SubAreaInfo kKochi[] = {
    {"高知駅周辺", "高知市", "高知"}, {"四万十", "四万十市", "中村"}, {"南国", "南国市", "後免"}};
constexpr SubAreaInfo kFukuoka[] = {{"天神", "福岡市中央区", "天神"},
                                    {"博多", "福岡市博多区", "博多"},
                                    {"小倉", "北九州市小倉北区", "小倉"},
                                    {"久留米", "久留米市", "久留米"}};
constexpr SubAreaInfo kSaga[] = {
    {"佐賀駅周辺", "佐賀市", "佐賀"}, {"唐津", "唐津市", "唐津"}, {"鳥栖", "鳥栖市", "鳥栖"}};
constexpr SubAreaInfo kNagasaki[] = {
    {"長崎駅周辺", "長崎市", "長崎"}, {"佐世保", "佐世保市", "佐世保"}, {"諫早", "諫早市", "諫早"}};
constexpr SubAreaInfo kKumamoto[] = {
    {"熊本駅周辺", "熊本市西区", "熊本"}, {"八代", "八代市", "八代"}, {"玉名", "玉名市", "玉名"}};
constexpr SubAreaInfo kOita[] = {
    {"大分駅周辺", "大分市", "大分"}, {"別府", "別府市", "別府"}, {"中津", "中津市", "中津"}};
constexpr SubAreaInfo kMiyazaki[] = {
    {"宮崎駅周辺", "宮崎市", "宮崎"}, {"都城", "都城市", "都城"}, {"延岡", "延岡市", "延岡"}};
constexpr SubAreaInfo kKagoshima[] = {
    {"天文館", "鹿児島市", "天文館通"}, {"鹿児島中央", "鹿児島市", "鹿児島中央"}, {"霧島", "霧島市", "国分"}};
constexpr SubAreaInfo kOkinawa[] = {
    {"那覇・国際通り", "那覇市", "牧志"}, {"おもろまち", "那覇市", "おもろまち"}, {"浦添", "浦添市", "浦添前田"}};

// Entry n-1 is prefecture n, the number in /SAnn/ paths, so 東京都 at index 12 is prefecture 13. As a
// std::array of kPrefectureCount elements, a 48th initializer fails to compile. Area codes run
// from one digit (3, 6) to three (776, 985) and can repeat, as 76 does for 富山 and 石川, so a code
// does not identify a prefecture.
constexpr std::array<PrefectureInfo, kPrefectureCount> kPrefectures = {{
    {"北海道", "北海道", "11", 43.064, 141.347, kHokkaido}, {"青森県", "青森", "17", 40.824, 140.740, kAomori},
    {"岩手県", "岩手", "19", 39.704, 141.153, kIwate},      {"宮城県", "宮城", "22", 38.269, 140.872, kMiyagi},
    {"秋田県", "秋田", "18", 39.719, 140.102, kAkita},      {"山形県", "山形", "23", 38.240, 140.364, kYamagata},
    {"福島県", "福島", "24", 37.750, 140.468, kFukushima},  {"茨城県", "茨城", "29", 36.342, 140.447, kIbaraki},
    {"栃木県", "栃木", "28", 36.566, 139.884, kTochigi},    {"群馬県", "群馬", "27", 36.391, 139.061, kGunma},
    {"埼玉県", "埼玉", "48", 35.857, 139.649, kSaitama},    {"千葉県", "千葉", "43", 35.605, 140.123, kChiba},
    {"東京都", "東京", "3", 35.690, 139.692, kTokyo},       {"神奈川県", "神奈川", "45", 35.448, 139.642, kKanagawa},
    {"新潟県", "新潟", "25", 37.902, 139.023, kNiigata},    {"富山県", "富山", "76", 36.695, 137.211, kToyama},
    {"石川県", "石川", "76", 36.594, 136.626, kIshikawa},   {"福井県", "福井", "776", 36.065, 136.222, kFukui},
    {"山梨県", "山梨", "55", 35.664, 138.568, kYamanashi},  {"長野県", "長野", "26", 36.651, 138.181, kNagano},
    {"岐阜県", "岐阜", "58", 35.391, 136.722, kGifu},       {"静岡県", "静岡", "54", 34.977, 138.383, kShizuoka},
    {"愛知県", "愛知", "52", 35.180, 136.907, kAichi},      {"三重県", "三重", "59", 34.730, 136.509, kMie},
    {"滋賀県", "滋賀", "77", 35.004, 135.868, kShiga},      {"京都府", "京都", "75", 35.021, 135.756, kKyoto},
    {"大阪府", "大阪", "6", 34.686, 135.520, kOsaka},       {"兵庫県", "兵庫", "78", 34.691, 135.183, kHyogo},
    {"奈良県", "奈良", "742", 34.685, 135.833, kNara},      {"和歌山県", "和歌山", "73", 34.226, 135.168, kWakayama},
    {"鳥取県", "鳥取", "857", 35.504, 134.238, kTottori},   {"島根県", "島根", "852", 35.472, 133.051, kShimane},
    {"岡山県", "岡山", "86", 34.662, 133.935, kOkayama},    {"広島県", "広島", "82", 34.396, 132.459, kHiroshima},
    {"山口県", "山口", "83", 34.186, 131.471, kYamaguchi},  {"徳島県", "徳島", "88", 34.066, 134.559, kTokushima},
    {"香川県", "香川", "87", 34.340, 134.043, kKagawa},     {"愛媛県", "愛媛", "89", 33.842, 132.766, kEhime},
    {"高知県", "高知", "88", 33.560, 133.531, kKochi},      {"福岡県", "福岡", "92", 33.607, 130.418, kFukuoka},
    {"佐賀県", "佐賀", "952", 33.249, 130.299, kSaga},      {"長崎県", "長崎", "95", 32.745, 129.874, kNagasaki},
    {"熊本県", "熊本", "96", 32.790, 130.742, kKumamoto},   {"大分県", "大分", "97", 33.238, 131.613, kOita},
    {"宮崎県", "宮崎", "985", 31.911, 131.424, kMiyazaki},  {"鹿児島県", "鹿児島", "99", 31.560, 130.558, kKagoshima},
    {"沖縄県", "沖縄", "98", 26.212, 127.681, kOkinawa},
}};

// Seven regions with inclusive 1-based bounds 1–7, 8–14, 15–24, 25–30, 31–35, 36–39 and 40–47:
// contiguous, without overlap, together covering all 47 prefectures. Adding or moving a prefecture
// means shifting these bounds by hand.
constexpr RegionInfo kRegions[] = {{"北海道・東北", 1, 7}, {"関東", 8, 14},  {"北陸・甲信越・東海", 15, 24},
                                   {"関西", 25, 30},       {"中国", 31, 35}, {"四国", 36, 39},
                                   {"九州・沖縄", 40, 47}};

// Sub-genre arrays are numbered from 1 within their genre, so the third ramen entry, 豚骨ラーメン, is
// SG0803. They hold three to five entries, and 和食 has the five.
constexpr const char* kIzakayaSubs[] = {"海鮮居酒屋", "創作居酒屋", "大衆酒場", "立ち飲み"};
constexpr const char* kWashokuSubs[] = {"懐石・会席料理", "天ぷら", "とんかつ", "割烹・小料理", "鍋料理"};
constexpr const char* kSushiSubs[] = {"江戸前寿司", "回転寿司", "海鮮丼"};
constexpr const char* kYakinikuSubs[] = {"炭火焼肉", "ホルモン", "ジンギスカン", "鉄板焼き"};
constexpr const char* kChukaSubs[] = {"広東料理", "四川料理", "餃子", "点心・飲茶"};
constexpr const char* kItalianSubs[] = {"パスタ", "ピッツァ", "トラットリア", "バール"};
constexpr const char* kFrenchSubs[] = {"ビストロ", "ブラッスリー", "フランス料理"};
constexpr const char* kRamenSubs[] = {"醤油ラーメン", "味噌ラーメン", "豚骨ラーメン", "つけ麺"};
constexpr const char* kCafeSubs[] = {"喫茶店", "パンケーキ", "ブックカフェ"};
constexpr const char* kBarSubs[] = {"ショットバー", "ワインバー", "ダイニングバー"};
constexpr const char* kKoreanSubs[] = {"サムギョプサル", "韓国鍋", "冷麺"};
constexpr const char* kAsianSubs[] = {"タイ料理", "ベトナム料理", "インド料理・カレー"};
constexpr const char* kYoshokuSubs[] = {"ハンバーグ", "オムライス", "ステーキ", "洋食屋"};
constexpr const char* kSobaSubs[] = {"手打ちそば", "讃岐うどん", "ちゃんぽん"};
constexpr const char* kYakitoriSubs[] = {"備長炭焼き鳥", "串焼き", "鶏料理"};
constexpr const char* kOkonomiSubs[] = {"広島風お好み焼き", "もんじゃ焼き", "たこ焼き"};
constexpr const char* kSweetsSubs[] = {"ケーキ", "和菓子・甘味処", "パン・ベーカリー"};

// Style pieces are shop-name prefixes for their genre. Each genre has three, and every one leaves
// latin empty; only heads and tails carry a latin form.
constexpr NamePiece kIzakayaStyles[] = {
    {"炭火焼き", "スミビヤキ", ""}, {"旬菜酒場", "シュンサイサカバ", ""}, {"居酒屋", "イザカヤ", ""}};
constexpr NamePiece kWashokuStyles[] = {
    {"和食処", "ワショクドコロ", ""}, {"割烹", "カッポウ", ""}, {"旬彩", "シュンサイ", ""}};
constexpr NamePiece kSushiStyles[] = {
    {"鮨", "スシ", ""}, {"寿司処", "スシドコロ", ""}, {"海鮮処", "カイセンドコロ", ""}};
constexpr NamePiece kYakinikuStyles[] = {
    {"焼肉", "ヤキニク", ""}, {"炭火焼肉", "スミビヤキニク", ""}, {"ホルモン", "ホルモン", ""}};
constexpr NamePiece kChukaStyles[] = {
    {"中華料理", "チュウカリョウリ", ""}, {"餃子酒場", "ギョウザサカバ", ""}, {"中国菜館", "チュウゴクサイカン", ""}};
constexpr NamePiece kItalianStyles[] = {{"トラットリア", "トラットリア", ""},
                                        {"イタリア食堂", "イタリアショクドウ", ""},
                                        {"ピッツェリア", "ピッツェリア", ""}};
constexpr NamePiece kFrenchStyles[] = {
    {"ビストロ", "ビストロ", ""}, {"ブラッスリー", "ブラッスリー", ""}, {"レストラン", "レストラン", ""}};
constexpr NamePiece kRamenStyles[] = {
    {"麺屋", "メンヤ", ""}, {"らーめん", "ラーメン", ""}, {"中華そば", "チュウカソバ", ""}};
constexpr NamePiece kCafeStyles[] = {{"カフェ", "カフェ", ""}, {"珈琲店", "コーヒーテン", ""}, {"喫茶", "キッサ", ""}};
constexpr NamePiece kBarStyles[] = {{"バー", "バー", ""}, {"ワインバー", "ワインバー", ""}, {"酒場", "サカバ", ""}};
constexpr NamePiece kKoreanStyles[] = {
    {"韓国料理", "カンコクリョウリ", ""}, {"韓国食堂", "カンコクショクドウ", ""}, {"韓国酒場", "カンコクサカバ", ""}};
constexpr NamePiece kAsianStyles[] = {{"タイ食堂", "タイショクドウ", ""},
                                      {"アジアン酒場", "アジアンサカバ", ""},
                                      {"スパイスカレー", "スパイスカレー", ""}};
constexpr NamePiece kYoshokuStyles[] = {
    {"洋食", "ヨウショク", ""}, {"キッチン", "キッチン", ""}, {"グリル", "グリル", ""}};
constexpr NamePiece kSobaStyles[] = {
    {"手打ちそば", "テウチソバ", ""}, {"うどん", "ウドン", ""}, {"そば処", "ソバドコロ", ""}};
constexpr NamePiece kYakitoriStyles[] = {
    {"焼き鳥", "ヤキトリ", ""}, {"串焼き", "クシヤキ", ""}, {"炭火焼き鳥", "スミビヤキトリ", ""}};
constexpr NamePiece kOkonomiStyles[] = {
    {"お好み焼き", "オコノミヤキ", ""}, {"鉄板焼き", "テッパンヤキ", ""}, {"もんじゃ", "モンジャ", ""}};
constexpr NamePiece kSweetsStyles[] = {
    {"パティスリー", "パティスリー", ""}, {"甘味処", "カンミドコロ", ""}, {"菓子工房", "カシコウボウ", ""}};

// Entry n-1 is genre n as in /Gnnn/ paths, so 居酒屋 is G001 and ラーメン at index 7 is G008. With 17
// entries, G018 lies past the end and Genre(18) throws.
constexpr std::array<GenreInfo, kGenreCount> kGenres = {{
    {"居酒屋", kIzakayaSubs, kIzakayaStyles},
    {"和食", kWashokuSubs, kWashokuStyles},
    {"寿司", kSushiSubs, kSushiStyles},
    {"焼肉", kYakinikuSubs, kYakinikuStyles},
    {"中華料理", kChukaSubs, kChukaStyles},
    {"イタリアン", kItalianSubs, kItalianStyles},
    {"フレンチ", kFrenchSubs, kFrenchStyles},
    {"ラーメン", kRamenSubs, kRamenStyles},
    {"カフェ", kCafeSubs, kCafeStyles},
    {"バー", kBarSubs, kBarStyles},
    {"韓国料理", kKoreanSubs, kKoreanStyles},
    {"アジア・エスニック", kAsianSubs, kAsianStyles},
    {"洋食", kYoshokuSubs, kYoshokuStyles},
    {"そば・うどん", kSobaSubs, kSobaStyles},
    {"焼き鳥", kYakitoriSubs, kYakitoriStyles},
    {"お好み焼き", kOkonomiSubs, kOkonomiStyles},
    {"スイーツ", kSweetsSubs, kSweetsStyles},
}};

// Sixteen heads and twelve tails give 192 name pairs before a style is added. Some heads share
// kana and latin: つき and 月 both read tsuki, なぎ and 凪 both nagi, so neither reading tells those
// heads apart.
constexpr NamePiece kHeads[] = {
    {"ゆず", "ユズ", "yuzu"},      {"ひな", "ヒナ", "hina"}, {"こま", "コマ", "koma"},  {"つき", "ツキ", "tsuki"},
    {"はる", "ハル", "haru"},      {"あお", "アオ", "ao"},   {"もも", "モモ", "momo"},  {"そら", "ソラ", "sora"},
    {"かえで", "カエデ", "kaede"}, {"すず", "スズ", "suzu"}, {"いろ", "イロ", "iro"},   {"なぎ", "ナギ", "nagi"},
    {"月", "ツキ", "tsuki"},       {"花", "ハナ", "hana"},   {"灯", "アカリ", "akari"}, {"凪", "ナギ", "nagi"}};
// Tails follow a head; の家 is the one tail whose text holds a kanji, read ノイエ.
constexpr NamePiece kTails[] = {{"ごよみ", "ゴヨミ", "goyomi"}, {"や", "ヤ", "ya"},         {"まる", "マル", "maru"},
                                {"ぼし", "ボシ", "boshi"},      {"の家", "ノイエ", "noie"}, {"ばな", "バナ", "bana"},
                                {"ぜん", "ゼン", "zen"},        {"てい", "テイ", "tei"},    {"どき", "ドキ", "doki"},
                                {"あん", "アン", "an"},         {"さい", "サイ", "sai"},    {"ふく", "フク", "fuku"}};

// Four entries, each bringing one character CP932 lacks: é through the Café style, 🍜 around the
// name, 𠮷 through the head 𠮷田, and ✨ around the name. Each introStart carries the same character,
// so a shop's name and intro fail CP932 together, which the shop tests check. nullptr keeps the
// genre's style or the drawn head, and "" adds nothing around.
constexpr AccentInfo kAccents[] = {
    {"Café", "カフェ", nullptr, nullptr, "", "Caféのようにくつろげる店内で、"},
    {nullptr, nullptr, nullptr, nullptr, "🍜", "〆の🍜まで、"},
    {nullptr, nullptr, "𠮷田", "ヨシダ", "", "店主𠮷田の腕が光る、"},
    {nullptr, nullptr, nullptr, nullptr, "✨", "✨記念日のお祝いにも、"},
};

} // namespace

// The range is checked before subtracting, so only 1..47 reach the index: Prefecture(13) returns
// 東京都, while 0 or 48 throw std::out_of_range. The returned reference points into static storage.
const PrefectureInfo& Prefecture(int number) {
    if (number < 1 || number > kPrefectureCount) {
        throw std::out_of_range("prefecture number");
    }
    return kPrefectures[static_cast<std::size_t>(number - 1)];
}

// Same 1-based rule as Prefecture, over 1..17.
const GenreInfo& Genre(int number) {
    if (number < 1 || number > kGenreCount) {
        throw std::out_of_range("genre number");
    }
    return kGenres[static_cast<std::size_t>(number - 1)];
}

// The arrays convert to spans over static constexpr storage, so callers may keep them; each size
// follows from its initializers.
std::span<const RegionInfo> Regions() {
    return kRegions;
}
// Sizes follow the initializers: 16 heads here and 12 tails below.
std::span<const NamePiece> NameHeads() {
    return kHeads;
}
std::span<const NamePiece> NameTails() {
    return kTails;
}
// The four accent entries, in the order listed above.
std::span<const AccentInfo> Accents() {
    return kAccents;
}

} // namespace zbg::demo
