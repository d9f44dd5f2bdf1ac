/*
  The till's two-step closing of a fiscal sale: optional, the till's own
  addition to the back office's database.

  Run it with kassa-util, as SYSDBA, once per database after the schema
  (before or after till-user.sql), and again whenever a back-office upgrade
  has recreated the database:

    kassa-util run-sql SYSDBA_PSW_FILE host:/path/ferlbase.fdb /usr/share/kassa/sql/till-closing.sql

  Running it again is harmless: the table's rows stay, the procedures are
  brought up to date. It adds the table KASSA_ZAKAZ_PRINTING,
  the exception E_KASSA_ZAKAZ, the procedures KASSA_RESERVE_ZAKAZ,
  KASSA_FINISH_ZAKAZ and KASSA_WITHDRAW_ZAKAZ, and their rights; the role
  KASSA_TILL gets EXECUTE on the three procedures (the role is made here
  when till-user.sql has not made it yet).

  With these, a fiscal sale is committed numbered but not closed before its
  receipt prints (KASSA_RESERVE_ZAKAZ), so that no till holds the order
  table while a registrar prints; a short second transaction closes it once
  the receipt is out (KASSA_FINISH_ZAKAZ) or removes it when the receipt was
  not printed (KASSA_WITHDRAW_ZAKAZ). Without them the till closes a fiscal
  sale in one transaction and prints inside it: the order table stays held
  while the receipt prints, and the other tills' closings wait for it.

  For a back office: ZAKAZ.STATUS 2 is a numbered order whose receipt has
  not printed yet. It is not closed and is not counted: count closed orders
  with STATUS > 2. Its DATE_CLOSE, TIME_CLOSE and KASSA stay empty until
  the receipt is out; then they carry the moment the order was numbered,
  even when the till finishes it later. A withdrawn order leaves a gap in
  its shift's numbers. KASSA_ZAKAZ_PRINTING belongs to the till.
*/

SET TERM ^ ;

-- The role, the table and the exception are made only when missing: a second run keeps the rows
-- of a sale whose receipt is printing right now.
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT * FROM RDB$ROLES WHERE RDB$ROLE_NAME = 'KASSA_TILL')) THEN
    EXECUTE STATEMENT 'CREATE ROLE KASSA_TILL';
END^

-- The close moment and KASSA of an order numbered by KASSA_RESERVE_ZAKAZ, kept aside while its
-- receipt prints: the order itself carries none of them until KASSA_FINISH_ZAKAZ.
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT * FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'KASSA_ZAKAZ_PRINTING')) THEN
    EXECUTE STATEMENT 'CREATE TABLE KASSA_ZAKAZ_PRINTING (
      KOD_ZAKAZ   INTEGER NOT NULL PRIMARY KEY,
      DATE_CLOSE  DATE,
      TIME_CLOSE  TIME,
      KASSA       DOUBLE PRECISION)';
END^

-- Which database user reserved the order: only that user finishes or withdraws it.
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT * FROM RDB$RELATION_FIELDS
                    WHERE RDB$RELATION_NAME = 'KASSA_ZAKAZ_PRINTING'
                      AND RDB$FIELD_NAME = 'USER_NAME')) THEN
    EXECUTE STATEMENT 'ALTER TABLE KASSA_ZAKAZ_PRINTING ADD USER_NAME VARCHAR(63)';
END^

-- Shared with till-user.sql: whichever runs first makes it.
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT * FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'E_KASSA_ZAKAZ')) THEN
    EXECUTE STATEMENT 'CREATE EXCEPTION E_KASSA_ZAKAZ ''Заказ не ожидает этого шага''';
END^

-- Whoever finds the table in the database learns there whose it is.
COMMENT ON TABLE KASSA_ZAKAZ_PRINTING IS
  'Таблица кассы (till-closing.sql): момент закрытия и KASSA заказов со STATUS 2, чей чек печатается'^

/*
  Numbers an order the till has just inserted with STATUS 1, inside the
  till's transaction, without closing it: CLOSE_ZAKAZ takes the number with
  STATUS 2, and the close moment and KASSA it wrote move into
  KASSA_ZAKAZ_PRINTING, so that the order shows no close date, time or
  KASSA to any query until its receipt is out. Any other order raises
  E_KASSA_ZAKAZ and nothing changes.
*/
CREATE OR ALTER PROCEDURE KASSA_RESERVE_ZAKAZ (
  KOD_ZAKAZA  INTEGER)
RETURNS (
  NUMBER_ZAKAZ  INTEGER)
AS
  DECLARE VARIABLE V_DATE   DATE;
  DECLARE VARIABLE V_TIME   TIME;
  DECLARE VARIABLE V_KASSA  DOUBLE PRECISION;
BEGIN
  IF (NOT EXISTS (SELECT * FROM ZAKAZ Z
                    WHERE Z.KOD = :KOD_ZAKAZA AND Z.STATUS = 1 AND Z.NUMBER_ZAKAZ IS NULL)) THEN
    EXCEPTION E_KASSA_ZAKAZ 'Заказ ' || COALESCE(CAST(KOD_ZAKAZA AS VARCHAR(12)), '') ||
      ' не ожидает номера';

  EXECUTE PROCEDURE CLOSE_ZAKAZ (:KOD_ZAKAZA, 2, 0);

  SELECT Z.NUMBER_ZAKAZ, Z.DATE_CLOSE, Z.TIME_CLOSE, Z.KASSA
    FROM ZAKAZ Z
    WHERE Z.KOD = :KOD_ZAKAZA
    INTO :NUMBER_ZAKAZ, :V_DATE, :V_TIME, :V_KASSA;

  -- A row left behind by an order the back office deleted while it printed must not stop this one.
  UPDATE OR INSERT INTO KASSA_ZAKAZ_PRINTING (KOD_ZAKAZ, DATE_CLOSE, TIME_CLOSE, KASSA, USER_NAME)
    VALUES (:KOD_ZAKAZA, :V_DATE, :V_TIME, :V_KASSA, CURRENT_USER)
    MATCHING (KOD_ZAKAZ);

  UPDATE ZAKAZ
    SET DATE_CLOSE = NULL,
        TIME_CLOSE = NULL,
        KASSA      = NULL
    WHERE KOD = :KOD_ZAKAZA;
END^

/*
  Closes an order numbered by KASSA_RESERVE_ZAKAZ once its receipt is out:
  STATUS 5, and the close moment and KASSA kept when it was numbered, not
  the moment of this call: a receipt printed before midnight and finished
  after it belongs to the day it printed. Returns the order's number and
  shift, and SHIFT_CLOSED 1 when that shift is no longer open (no SMENA row
  of it with STATUS below 10), else 0. An order not waiting for its
  receipt, or reserved by another database user, raises E_KASSA_ZAKAZ and
  nothing changes.
*/
CREATE OR ALTER PROCEDURE KASSA_FINISH_ZAKAZ (
  KOD_ZAKAZA  INTEGER)
RETURNS (
  NUMBER_ZAKAZ  INTEGER,
  KOD_SMENA     INTEGER,
  SHIFT_CLOSED  SMALLINT)
AS
  DECLARE VARIABLE V_DATE   DATE;
  DECLARE VARIABLE V_TIME   TIME;
  DECLARE VARIABLE V_KASSA  DOUBLE PRECISION;
BEGIN
  SELECT P.DATE_CLOSE, P.TIME_CLOSE, P.KASSA
    FROM KASSA_ZAKAZ_PRINTING P
    JOIN ZAKAZ Z ON Z.KOD = P.KOD_ZAKAZ
    WHERE P.KOD_ZAKAZ = :KOD_ZAKAZA AND Z.STATUS = 2
      AND (P.USER_NAME IS NULL OR P.USER_NAME = CURRENT_USER)
    INTO :V_DATE, :V_TIME, :V_KASSA;
  IF (ROW_COUNT = 0) THEN
    EXCEPTION E_KASSA_ZAKAZ 'Заказ ' || COALESCE(CAST(KOD_ZAKAZA AS VARCHAR(12)), '') ||
      ' не ожидает чека';

  UPDATE ZAKAZ
    SET STATUS     = 5,
        DATE_CLOSE = :V_DATE,
        TIME_CLOSE = :V_TIME,
        KASSA      = COALESCE(:V_KASSA, SUMMA)
    WHERE KOD = :KOD_ZAKAZA AND STATUS = 2
    RETURNING NUMBER_ZAKAZ, KOD_SMENA INTO :NUMBER_ZAKAZ, :KOD_SMENA;
  IF (ROW_COUNT = 0) THEN
    EXCEPTION E_KASSA_ZAKAZ 'Заказ ' || COALESCE(CAST(KOD_ZAKAZA AS VARCHAR(12)), '') ||
      ' не ожидает чека';

  DELETE FROM KASSA_ZAKAZ_PRINTING WHERE KOD_ZAKAZ = :KOD_ZAKAZA;

  -- Open as the till counts a shift open at login.
  SHIFT_CLOSED = 1;
  IF (EXISTS (SELECT * FROM SMENA S WHERE S.KOD = :KOD_SMENA AND S.STATUS < 10)) THEN
    SHIFT_CLOSED = 0;
END^

/*
  Removes an order numbered by KASSA_RESERVE_ZAKAZ whose receipt was not
  printed, with its lines and its kept moment, and returns the number it
  had: that number stays taken, a gap in the shift's numbers. An order in
  any other status, one KASSA_RESERVE_ZAKAZ did not number, one another
  database user reserved, or none, is left as it is and NUMBER_ZAKAZ is
  NULL.
*/
CREATE OR ALTER PROCEDURE KASSA_WITHDRAW_ZAKAZ (
  KOD_ZAKAZA  INTEGER)
RETURNS (
  NUMBER_ZAKAZ  INTEGER)
AS
BEGIN
  NUMBER_ZAKAZ = NULL;
  SELECT Z.NUMBER_ZAKAZ
    FROM ZAKAZ Z
    JOIN KASSA_ZAKAZ_PRINTING P ON P.KOD_ZAKAZ = Z.KOD
    WHERE Z.KOD = :KOD_ZAKAZA AND Z.STATUS = 2
      AND (P.USER_NAME IS NULL OR P.USER_NAME = CURRENT_USER)
    INTO :NUMBER_ZAKAZ;
  IF (ROW_COUNT > 0) THEN
  BEGIN
    DELETE FROM ZAKAZ_STR WHERE KOD_ZAKAZ = :KOD_ZAKAZA;
    DELETE FROM ZAKAZ WHERE KOD = :KOD_ZAKAZA AND STATUS = 2;
    DELETE FROM KASSA_ZAKAZ_PRINTING WHERE KOD_ZAKAZ = :KOD_ZAKAZA;
  END
END^

SET TERM ; ^

-- The till runs the three steps; it writes no order directly beyond inserting it (till-user.sql).
GRANT EXECUTE ON PROCEDURE KASSA_RESERVE_ZAKAZ TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE KASSA_FINISH_ZAKAZ TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE KASSA_WITHDRAW_ZAKAZ TO ROLE KASSA_TILL;

-- What the procedures do on the till's behalf. CLOSE_ZAKAZ's own rights come from till-user.sql.
GRANT SELECT, UPDATE ON ZAKAZ TO PROCEDURE KASSA_RESERVE_ZAKAZ;
GRANT SELECT, INSERT, UPDATE ON KASSA_ZAKAZ_PRINTING TO PROCEDURE KASSA_RESERVE_ZAKAZ;
GRANT EXECUTE ON PROCEDURE CLOSE_ZAKAZ TO PROCEDURE KASSA_RESERVE_ZAKAZ;
GRANT USAGE ON EXCEPTION E_KASSA_ZAKAZ TO PROCEDURE KASSA_RESERVE_ZAKAZ;

GRANT SELECT, UPDATE ON ZAKAZ TO PROCEDURE KASSA_FINISH_ZAKAZ;
GRANT SELECT, DELETE ON KASSA_ZAKAZ_PRINTING TO PROCEDURE KASSA_FINISH_ZAKAZ;
GRANT SELECT ON SMENA TO PROCEDURE KASSA_FINISH_ZAKAZ;
GRANT USAGE ON EXCEPTION E_KASSA_ZAKAZ TO PROCEDURE KASSA_FINISH_ZAKAZ;

GRANT SELECT, DELETE ON ZAKAZ TO PROCEDURE KASSA_WITHDRAW_ZAKAZ;
GRANT SELECT, DELETE ON ZAKAZ_STR TO PROCEDURE KASSA_WITHDRAW_ZAKAZ;
GRANT SELECT, DELETE ON KASSA_ZAKAZ_PRINTING TO PROCEDURE KASSA_WITHDRAW_ZAKAZ;
