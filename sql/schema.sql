/*
  Kassa server database, structure version 59.

  This is the stand-in for the database that the back office normally
  creates. It holds the objects the cash desk reads and writes, with the
  same names, so that a till can be developed, demonstrated and tested
  without the back office at hand.

  The database is created with default character set WIN1251, so every
  text column below is WIN1251 unless stated otherwise. The file itself is
  UTF-8 and is converted to code page 1251 before it is sent to the server.
*/

/* ------------------------------------------------------------------ */
/* Generators                                                          */
/* ------------------------------------------------------------------ */

-- Order codes. The till takes GEN_ID(MY_GEN, 1) for every order it closes.
CREATE GENERATOR MY_GEN;

-- Surrogate keys filled by the BEFORE INSERT triggers further down.
CREATE GENERATOR GEN_MY_PARAM;
CREATE GENERATOR GEN_MY_LOG;
CREATE GENERATOR GEN_ZAKAZ_STR;
CREATE GENERATOR GEN_ACTIONS_TURN;

/* ------------------------------------------------------------------ */
/* Settings, log, version                                              */
/* ------------------------------------------------------------------ */

-- Named settings shared by all tills. Flags are rows holding only a name,
-- families (markups, dish cells, tabs) have one row per item.
-- KOD is never supplied by the till: the trigger MY_PARAM_BI assigns it.
CREATE TABLE MY_PARAM (
  KOD            BIGINT NOT NULL,
  NAME_PARAM     VARCHAR(20),
  STRING_PARAM   VARCHAR(250),
  INTEGER_PARAM  INTEGER,
  FLOAT_PARAM    DOUBLE PRECISION,
  DATE_PARAM     TIMESTAMP,
  MEMO_PARAM     BLOB SUB_TYPE TEXT,
  IMAGE_PARAM    BLOB SUB_TYPE BINARY,
  CONSTRAINT PK_MY_PARAM PRIMARY KEY (KOD)
);

-- Every settings lookup is by name or by a range of names.
CREATE INDEX IX_MY_PARAM_NAME ON MY_PARAM (NAME_PARAM);

-- Event log. The till passes all four values as text: K_LOGIN arrives as
-- decimal digits ("0" before login) and is converted by the server.
-- KOD and DATE_TIME are filled by the server.
CREATE TABLE MY_LOG (
  KOD          BIGINT NOT NULL,
  DATE_TIME    TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  K_LOGIN      BIGINT,
  NAME_PERSON  VARCHAR(50),
  ARM          VARCHAR(50),
  TEXT         VARCHAR(2000),
  CONSTRAINT PK_MY_LOG PRIMARY KEY (KOD)
);

-- History of structure versions. A till refuses a database whose highest
-- NUMBER_VER is newer than the one it was built for.
CREATE TABLE MY_VERSION (
  NUMBER_VER  INTEGER NOT NULL,
  NAME_VER    VARCHAR(100),
  CONSTRAINT PK_MY_VERSION PRIMARY KEY (NUMBER_VER)
);

/* ------------------------------------------------------------------ */
/* Staff, shifts, menus                                                */
/* ------------------------------------------------------------------ */

-- Staff. PASSW and F are scrambled, SCANCODE is an encoded card code.
-- STATUS_PERSON: 0 administrator, 1 shift manager, 2 cashier,
-- 3 lowest level offered at login, 4 and above not offered.
-- The row with KOD = 2 is read by every till as a keep-alive.
CREATE TABLE PERSON (
  KOD              BIGINT NOT NULL,
  FIO              VARCHAR(50),
  LOGIN            VARCHAR(20),
  PASSW            VARCHAR(100),
  SCANCODE         VARCHAR(100),
  F                VARCHAR(100),
  STATUS_PERSON    SMALLINT,
  NACENKA_ENABLED  SMALLINT,
  NACENKA_NAME     VARCHAR(100),
  NACENKA_PERCENT  SMALLINT,
  CONSTRAINT PK_PERSON PRIMARY KEY (KOD)
);

-- Menus (lists of menu items).
CREATE TABLE SPISOK_MENU (
  KOD   BIGINT NOT NULL,
  NAME  VARCHAR(100),
  CONSTRAINT PK_SPISOK_MENU PRIMARY KEY (KOD)
);

-- Shifts: STATUS below 10 is open, 10 and above is closed.
CREATE TABLE SMENA (
  KOD       BIGINT NOT NULL,
  KOD_MENU  BIGINT,
  STATUS    INTEGER,
  CONSTRAINT PK_SMENA PRIMARY KEY (KOD)
);

-- Dish groups with the supplier (partner) they are booked to.
CREATE TABLE MENU_GROUP (
  KOD                        BIGINT NOT NULL,
  NAME_GROUP                 VARCHAR(100),
  KOD_PARTNER_CALC_PROGRAM   INTEGER,
  NAME_PARTNER_CALC_PROGRAM  VARCHAR(100),
  CONSTRAINT PK_MENU_GROUP PRIMARY KEY (KOD)
);

-- Menu items. KOD_BLUDO_CALC_PROGRAM is the dish code the till knows a dish
-- by in every menu. STATUS '1' means on sale (tills compare STATUS = 1, so
-- keep it numeric).
CREATE TABLE MENU_STR (
  KOD                     BIGINT NOT NULL,
  KOD_MENU                BIGINT,
  KOD_BLUDO_CALC_PROGRAM  BIGINT,
  NAME                    VARCHAR(100),
  CENA                    DOUBLE PRECISION,
  STATUS                  CHAR(1),
  S_KOD                   VARCHAR(50),
  SECTION                 SMALLINT,
  MAX_PERCENT             SMALLINT,
  KOD_MENU_GROUP          BIGINT,
  CONSTRAINT PK_MENU_STR PRIMARY KEY (KOD)
);

CREATE INDEX IX_MENU_STR_MENU ON MENU_STR (KOD_MENU);

/* ------------------------------------------------------------------ */
/* Orders                                                              */
/* ------------------------------------------------------------------ */

-- Orders. A till inserts the row with STATUS 1 and completes it with
-- CLOSE_ZAKAZ, which fills NUMBER_ZAKAZ, DATE_CLOSE, TIME_CLOSE and
-- SUMMA_NACENKA. NAME_NACENKA holds the markup's name: a named markup
-- (MY_PARAM.STRING_PARAM, up to 250 characters) or an account prefix
-- followed by a 100-character account name, hence its width.
CREATE TABLE ZAKAZ (
  KOD              INTEGER NOT NULL,
  KOD_SMENA        INTEGER,
  KOD_MENU         INTEGER,
  KOD_PERSON       INTEGER,
  STATUS           INTEGER,
  DATE_OPEN        DATE,
  TIME_OPEN        TIME,
  SUMMA            DOUBLE PRECISION,
  NEW_SUMMA        DOUBLE PRECISION,
  PERCENT_NACENKA  INTEGER,
  NAME_NACENKA     VARCHAR(250),
  NACENKA          DOUBLE PRECISION,
  KASSA_SUMMA      DOUBLE PRECISION,
  KOD_LS           INTEGER,
  TIP_LS           INTEGER,
  PERCENT          INTEGER,
  FLAG_SKIDKA      INTEGER,
  KASSA            DOUBLE PRECISION,
  SUMMA_NACENKA    DOUBLE PRECISION,
  NUMBER_ZAKAZ     INTEGER,
  DATE_CLOSE       DATE,
  TIME_CLOSE       TIME,
  CONSTRAINT PK_ZAKAZ PRIMARY KEY (KOD)
);

-- Order numbers run per shift, cumulative sums run per account.
CREATE INDEX IX_ZAKAZ_SMENA ON ZAKAZ (KOD_SMENA);
CREATE INDEX IX_ZAKAZ_LS ON ZAKAZ (KOD_LS);
-- The period sum of one account: its orders of the last days, found by
-- account and date together.
CREATE INDEX IX_ZAKAZ_LS_DATE ON ZAKAZ (KOD_LS, DATE_OPEN);

-- Order lines. CENA is the menu price on the server, not the price charged.
-- KOD is a surrogate key of the server, tills never supply it.
CREATE TABLE ZAKAZ_STR (
  KOD             BIGINT NOT NULL,
  KOD_ZAKAZ       INTEGER,
  KOD_BLUDO_CALC  INTEGER,
  KOLVO           DOUBLE PRECISION,
  PRINT_SECTION   INTEGER,
  CENA            DOUBLE PRECISION,
  KOD_BLUDO       INTEGER,
  NAME_BLUDO      VARCHAR(100),
  STATUS          INTEGER,
  PERCENT         INTEGER,
  ENABLE_PERCENT  INTEGER,
  KOD_GROUP       INTEGER,
  NAME_GROUP      VARCHAR(100),
  KOD_PARTNER     INTEGER,
  NAME_PARTNER    VARCHAR(100),
  CONSTRAINT PK_ZAKAZ_STR PRIMARY KEY (KOD)
);

CREATE INDEX IX_ZAKAZ_STR_ZAKAZ ON ZAKAZ_STR (KOD_ZAKAZ);

-- The last order number handed out in each shift (KOD_SMENA 0 for orders
-- without a shift). CLOSE_ZAKAZ takes the next number by updating the row in
-- place: a till whose transaction cannot see another till's newer number
-- gets an update conflict and closes again, instead of taking the same
-- number a second time.
CREATE TABLE ZAKAZ_NUMBER (
  KOD_SMENA    BIGINT NOT NULL,
  LAST_NUMBER  INTEGER NOT NULL,
  CONSTRAINT PK_ZAKAZ_NUMBER PRIMARY KEY (KOD_SMENA)
);

-- Requests to the server side (print an order through the server).
-- KOD orders the queue, tills never supply it.
CREATE TABLE ACTIONS_TURN (
  KOD         BIGINT NOT NULL,
  STATUS      INTEGER,
  KOD_ACTION  INTEGER,
  KOD_ZAKAZ   INTEGER,
  KOD_PERSON  INTEGER,
  CONSTRAINT PK_ACTIONS_TURN PRIMARY KEY (KOD)
);

/* ------------------------------------------------------------------ */
/* Personal accounts and cumulative discounts                          */
/* ------------------------------------------------------------------ */

-- Personal (customer) accounts. TIP_SKIDKI 1 is a fixed PERCENT, anything
-- else is the cumulative discount from SKIDKA_NAKOPL. TIP 1 caps a line
-- discount by the dish MAX_PERCENT. USE_NAC 'Y' brings PERCENT_NAC as the
-- order markup.
CREATE TABLE LS (
  KOD          BIGINT NOT NULL,
  FIO          VARCHAR(100),
  PASPORT      VARCHAR(100),
  SUMMA        DOUBLE PRECISION,
  STATUS       CHAR(1),
  PERCENT      SMALLINT,
  TIP          SMALLINT,
  TIP_SKIDKI   SMALLINT,
  DATE_REG     DATE,
  SCANCODE     VARCHAR(100),
  DOP          BLOB SUB_TYPE TEXT,
  USE_NAC      CHAR(1) NOT NULL,
  PERCENT_NAC  INTEGER NOT NULL,
  CONSTRAINT PK_LS PRIMARY KEY (KOD)
);

-- Cumulative discount thresholds: PERCENT applies once the purchase sum
-- exceeds SUMMA.
CREATE TABLE SKIDKA_NAKOPL (
  KOD      BIGINT NOT NULL,
  SUMMA    DOUBLE PRECISION,
  PERCENT  SMALLINT,
  CONSTRAINT PK_SKIDKA_NAKOPL PRIMARY KEY (KOD)
);

/* ------------------------------------------------------------------ */
/* Exceptions                                                          */
/* ------------------------------------------------------------------ */

CREATE EXCEPTION E_ZAKAZ_NOT_FOUND 'Заказ не найден';

/* ------------------------------------------------------------------ */
/* Triggers and procedures                                             */
/* ------------------------------------------------------------------ */

SET TERM ^ ;

-- Keys of server-numbered tables: a row inserted without KOD gets the next
-- value of its generator.
CREATE TRIGGER MY_PARAM_BI FOR MY_PARAM
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.KOD IS NULL) THEN
    NEW.KOD = GEN_ID(GEN_MY_PARAM, 1);
END^

CREATE TRIGGER MY_LOG_BI FOR MY_LOG
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.KOD IS NULL) THEN
    NEW.KOD = GEN_ID(GEN_MY_LOG, 1);
  IF (NEW.DATE_TIME IS NULL) THEN
    NEW.DATE_TIME = CURRENT_TIMESTAMP;
END^

CREATE TRIGGER ZAKAZ_STR_BI FOR ZAKAZ_STR
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.KOD IS NULL) THEN
    NEW.KOD = GEN_ID(GEN_ZAKAZ_STR, 1);
END^

CREATE TRIGGER ACTIONS_TURN_BI FOR ACTIONS_TURN
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.KOD IS NULL) THEN
    NEW.KOD = GEN_ID(GEN_ACTIONS_TURN, 1);
END^

-- The server clock. Tills stamp their orders with it rather than with the
-- clock of the workstation, which may be wrong.
CREATE PROCEDURE MYDATETIME
RETURNS (MYTIME TIMESTAMP)
AS
BEGIN
  MYTIME = CURRENT_TIMESTAMP;
END^

/*
  Completes an order that a till has just inserted together with its lines,
  inside the same transaction:
  - NUMBER_ZAKAZ: the next number within the shift of the order (1 for the
    first), counted in ZAKAZ_NUMBER so that tills closing at the same time
    never share a number,
  - DATE_CLOSE, TIME_CLOSE: now,
  - STATUS: STATUS_CLOSE (tills pass 5),
  - SUMMA_NACENKA: the markup of the order in roubles.
    With a whole-order markup (PERCENT_NACENKA > 0) it is
    PERCENT_NACENKA x (sum of KOLVO x CENA of the lines), which is the
    markup in kopecks, rounded to whole kopecks with halves to the even
    neighbour and then turned back into roubles. With markups per line it
    is the sum the till already wrote into NACENKA.
  - KASSA (only when the till left it empty): the order SUMMA, so that
    cumulative discounts over a period have something to add up.
  MY_KOD_SMENA is part of the call signature, tills pass 0, the shift is
  always taken from the order itself.
*/
CREATE PROCEDURE CLOSE_ZAKAZ (
  KOD_ZAKAZA    INTEGER,
  STATUS_CLOSE  INTEGER,
  MY_KOD_SMENA  INTEGER)
AS
  DECLARE VARIABLE V_SMENA    INTEGER;
  DECLARE VARIABLE V_PERCENT  INTEGER;
  DECLARE VARIABLE V_NACENKA  DOUBLE PRECISION;
  DECLARE VARIABLE V_NUMBER   INTEGER;
  DECLARE VARIABLE V_BASE     DOUBLE PRECISION;
  DECLARE VARIABLE V_KOP      DOUBLE PRECISION;
  DECLARE VARIABLE V_FLOOR    DOUBLE PRECISION;
  DECLARE VARIABLE V_FRAC     DOUBLE PRECISION;
  DECLARE VARIABLE V_SUMMA_NAC DOUBLE PRECISION;
BEGIN
  SELECT KOD_SMENA, PERCENT_NACENKA, NACENKA
    FROM ZAKAZ
    WHERE KOD = :KOD_ZAKAZA
    INTO :V_SMENA, :V_PERCENT, :V_NACENKA;
  IF (ROW_COUNT = 0) THEN
    EXCEPTION E_ZAKAZ_NOT_FOUND 'Заказ ' || COALESCE(CAST(KOD_ZAKAZA AS VARCHAR(12)), '') || ' не найден';

  -- Running number within the shift, from the shift's counter row.
  UPDATE ZAKAZ_NUMBER
    SET LAST_NUMBER = LAST_NUMBER + 1
    WHERE KOD_SMENA = COALESCE(:V_SMENA, 0)
    RETURNING LAST_NUMBER INTO :V_NUMBER;
  IF (ROW_COUNT = 0) THEN
  BEGIN
    -- The shift's first order (or orders numbered before the counter row
    -- existed). The order itself has no number yet, so it does not count.
    -- Two tills starting a shift at once both insert: the second fails on
    -- the key and closes again.
    SELECT COALESCE(MAX(NUMBER_ZAKAZ), 0) + 1
      FROM ZAKAZ
      WHERE KOD_SMENA IS NOT DISTINCT FROM :V_SMENA
        AND KOD <> :KOD_ZAKAZA
      INTO :V_NUMBER;
    INSERT INTO ZAKAZ_NUMBER (KOD_SMENA, LAST_NUMBER)
      VALUES (COALESCE(:V_SMENA, 0), :V_NUMBER);
  END

  IF (COALESCE(V_PERCENT, 0) > 0) THEN
  BEGIN
    SELECT COALESCE(SUM(KOLVO * CENA), 0)
      FROM ZAKAZ_STR
      WHERE KOD_ZAKAZ = :KOD_ZAKAZA
      INTO :V_BASE;

    -- percent x roubles = kopecks. ROUND() would send halves away from
    -- zero, receipts need them to the even neighbour, so round by hand on
    -- the double value.
    V_KOP = V_PERCENT * V_BASE;
    V_FLOOR = FLOOR(V_KOP);
    V_FRAC = V_KOP - V_FLOOR;
    IF (V_FRAC > 0.5e0) THEN
      V_FLOOR = V_FLOOR + 1;
    ELSE IF (V_FRAC = 0.5e0) THEN
    BEGIN
      IF (MOD(CAST(V_FLOOR AS BIGINT), 2) <> 0) THEN
        V_FLOOR = V_FLOOR + 1;
    END
    V_SUMMA_NAC = V_FLOOR / 100e0;
  END
  ELSE
    V_SUMMA_NAC = COALESCE(V_NACENKA, 0);

  UPDATE ZAKAZ
    SET NUMBER_ZAKAZ  = :V_NUMBER,
        DATE_CLOSE    = CURRENT_DATE,
        TIME_CLOSE    = CURRENT_TIME,
        STATUS        = :STATUS_CLOSE,
        SUMMA_NACENKA = :V_SUMMA_NAC,
        KASSA         = COALESCE(KASSA, SUMMA)
    WHERE KOD = :KOD_ZAKAZA;
END^

SET TERM ; ^

/* ------------------------------------------------------------------ */
/* Version                                                             */
/* ------------------------------------------------------------------ */

INSERT INTO MY_VERSION (NUMBER_VER, NAME_VER) VALUES (59, '59');
