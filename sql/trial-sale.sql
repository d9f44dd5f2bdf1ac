/*
  A trial sale for a new installation, before the back office has sent a menu: one menu with
  one dish at 1,00 (barcode 2000000000015, the first cell of the order screen) and one open
  shift. Runs on a database created by kassa-util create-production-db; the back office's own
  menus and shifts replace it.
*/
INSERT INTO SPISOK_MENU (KOD, NAME) VALUES (1, 'Пробное меню');
INSERT INTO MENU_GROUP (KOD, NAME_GROUP, KOD_PARTNER_CALC_PROGRAM, NAME_PARTNER_CALC_PROGRAM)
  VALUES (1, 'Пробная группа', 1, 'Пробный цех');
INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, S_KOD, SECTION, MAX_PERCENT, KOD_MENU_GROUP)
  VALUES (1, 1, 1, 'Пробное блюдо', 1.00, '1', '2000000000015', 1, 0, 1);
INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (1, 1, 1);
INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM) VALUES ('zakladka1', 'Пробная');
INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM, STRING_PARAM, FLOAT_PARAM) VALUES ('Panel1', 1, '1', 12180223);
INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('fiskal');
