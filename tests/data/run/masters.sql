-- Master lists for the run tests: three prefectures with site paths, three sub-areas of Tokyo,
-- and a genre tree of six nodes:
--   0 焼き鳥 (1 串焼き, 2 もつ焼き), 3 居酒屋 (4 立ち飲み), 5 寿司
UPDATE T01_AREA SET AreaID = '/SA01/' WHERE AreaNum = 1;
UPDATE T01_AREA SET AreaID = '/SA13/' WHERE AreaNum = 13;
UPDATE T01_AREA SET AreaID = '/SA27/' WHERE AreaNum = 27;
DELETE FROM T02_GROUP;
INSERT INTO T02_GROUP (AreaNum, GroupNum, GroupName, GroupID) VALUES
    (13, 1, '銀座・有楽町', '/SA13/A1301/'),
    (13, 2, '新宿', '/SA13/A1304/'),
    (13, 3, '渋谷', '/SA13/A1303/');
DELETE FROM T03_DISH;
INSERT INTO T03_DISH (DishKey, DishSubKey, DishName, DishID) VALUES
    (1, 0, '焼き鳥', '/G001/'),
    (1, 1, '串焼き', '/G001/RC0101/'),
    (1, 2, 'もつ焼き', '/G001/RC0102/'),
    (2, 0, '居酒屋', '/G002/'),
    (2, 1, '立ち飲み', '/G002/RC0201/'),
    (3, 0, '寿司', '/G003/');
