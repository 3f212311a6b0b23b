-- Master lists for the window tests, added to a copy of the delivered database.
-- Tokyo (13) has four sub-areas, Osaka (27) two, every other prefecture none.
INSERT INTO T02_GROUP (AreaNum, GroupNum, GroupName, GroupID) VALUES
    (13, 1, '銀座・新橋', '/SA13/A1301/'),
    (13, 2, '新宿・代々木', '/SA13/A1304/'),
    (13, 3, '渋谷', '/SA13/A1303/'),
    (13, 4, '上野・浅草', '/SA13/A1311/'),
    (27, 1, '梅田', '/SA27/A2701/'),
    (27, 2, '難波', '/SA27/A2702/');

-- Ten nodes in index order: 0 和食 (1 寿司, 2 天ぷら, 3 そば), 4 洋食 (5 ハンバーグ, 6 その他),
-- 7 中華 (no sub-genres), 8 居酒屋 (9 その他). Rows are inserted out of order on purpose.
INSERT INTO T03_DISH (DishKey, DishSubKey, DishName, DishID) VALUES
    (2, 2, 'その他', '/G002/RC0299/'),
    (1, 0, '和食', '/G001/'),
    (1, 1, '寿司', '/G001/RC0101/'),
    (1, 2, '天ぷら', '/G001/RC0102/'),
    (1, 3, 'そば', '/G001/RC0103/'),
    (2, 0, '洋食', '/G002/'),
    (2, 1, 'ハンバーグ', '/G002/RC0201/'),
    (3, 0, '中華', '/G003/'),
    (4, 0, '居酒屋', '/G004/'),
    (4, 1, 'その他', '/G004/RC0499/');
