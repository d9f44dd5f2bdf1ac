/*
  The till's own database user, with only the rights the till uses.

  Run it with kassa-util, as SYSDBA, against the database the tills use:

    kassa-util till-user SYSDBA_PSW_FILE host:/path/ferlbase.fdb USER sql/till-user.sql

  The new user's password is read from standard input. kassa-util puts the user
  name (checked: a Latin letter, then Latin letters, digits, "_" or "$", at most
  31 characters) and the password into the two statements at the end. Running
  it again for the same user changes its password; for another user, adds one
  more till user with the same rights.

  The rights go to the role KASSA_TILL, which is granted to the user. A role
  only counts when the connection names it: the till connects with it whenever
  its user (DbUser.txt in its folder) is not SYSDBA.

  Objects the till never writes stay out of its reach: it reads the staff
  (through KASSA_STAFF, without their passwords and card codes, which only
  the login procedures made here compare), menus, settings and accounts, adds orders, their lines, log entries and
  requests to the server, and adds and removes its settings rows. Order
  numbers, close times and markup sums are written by CLOSE_ZAKAZ, and the
  surrogate keys by the tables' triggers, with rights of their own.

  The role may not run CLOSE_ZAKAZ itself, which would close, renumber or
  reopen any order: it closes through KASSA_CLOSE_ZAKAZ, made here, which
  takes only an order the till has just inserted (STATUS 1, no number yet)
  and only the till's closed status. Nor may it step the order keys'
  sequence MY_GEN, which takes any step, backwards too: it takes the next
  key from KASSA_NEW_ORDER_KEY.

  The two-step closing's procedures come with the optional till-closing.sql,
  which grants them to the same role: either script may run first.
*/

SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT * FROM RDB$ROLES WHERE RDB$ROLE_NAME = 'KASSA_TILL')) THEN
    EXECUTE STATEMENT 'CREATE ROLE KASSA_TILL';
END^

-- Shared with till-closing.sql: whichever runs first makes it.
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT * FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'E_KASSA_ZAKAZ')) THEN
    EXECUTE STATEMENT 'CREATE EXCEPTION E_KASSA_ZAKAZ ''Заказ не ожидает этого шага''';
END^

-- A database set up by an earlier version of this script gave the role CLOSE_ZAKAZ itself, and
-- the order keys' sequence, which takes any step, backwards too.
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS (SELECT * FROM RDB$USER_PRIVILEGES
                WHERE RDB$USER = 'KASSA_TILL' AND RDB$RELATION_NAME = 'CLOSE_ZAKAZ'
                  AND RDB$PRIVILEGE = 'X')) THEN
    EXECUTE STATEMENT 'REVOKE EXECUTE ON PROCEDURE CLOSE_ZAKAZ FROM ROLE KASSA_TILL';
  IF (EXISTS (SELECT * FROM RDB$USER_PRIVILEGES
                WHERE RDB$USER = 'KASSA_TILL' AND RDB$RELATION_NAME = 'MY_GEN'
                  AND RDB$PRIVILEGE = 'G')) THEN
    EXECUTE STATEMENT 'REVOKE USAGE ON SEQUENCE MY_GEN FROM ROLE KASSA_TILL';
  -- And all of the staff table, passwords and card codes included.
  IF (EXISTS (SELECT * FROM RDB$USER_PRIVILEGES
                WHERE RDB$USER = 'KASSA_TILL' AND RDB$RELATION_NAME = 'PERSON')) THEN
    EXECUTE STATEMENT 'REVOKE ALL ON PERSON FROM ROLE KASSA_TILL';
END^

-- The next order key: one step forward, never another.
CREATE OR ALTER PROCEDURE KASSA_NEW_ORDER_KEY
RETURNS (
  KOD  BIGINT)
AS
BEGIN
  KOD = GEN_ID(MY_GEN, 1);
  SUSPEND;
END^

/*
  Closes an order the till has just inserted, in the till's transaction:
  CLOSE_ZAKAZ with STATUS 5. Any other order (closed, numbered, reserved
  for its receipt or in a status the till never writes), and any other
  status or shift argument, raises E_KASSA_ZAKAZ and nothing changes.
*/
CREATE OR ALTER PROCEDURE KASSA_CLOSE_ZAKAZ (
  KOD_ZAKAZA    INTEGER,
  STATUS_CLOSE  INTEGER,
  MY_KOD_SMENA  INTEGER)
AS
BEGIN
  IF (STATUS_CLOSE IS DISTINCT FROM 5 OR MY_KOD_SMENA IS DISTINCT FROM 0 OR
      NOT EXISTS (SELECT * FROM ZAKAZ Z
                    WHERE Z.KOD = :KOD_ZAKAZA AND Z.STATUS = 1 AND Z.NUMBER_ZAKAZ IS NULL)) THEN
    EXCEPTION E_KASSA_ZAKAZ 'Заказ ' || COALESCE(CAST(KOD_ZAKAZA AS VARCHAR(12)), '') ||
      ' кассой не закрывается';
  EXECUTE PROCEDURE CLOSE_ZAKAZ (:KOD_ZAKAZA, 5, 0);
END^
/*
  The staff as the till sees them: everything but the password and the
  card code, which the role cannot read. The checks of a typed password or
  a scanned card run here, with rights of their own, on what the till
  computes from the entry; a refusal is counted per login (and per
  computer for unknown cards) in KASSA_LOGIN_REFUSALS, where no till can
  reset it, and the next try of that login waits 1 s, doubling up to 30 s.
*/
-- One row per refusal, never updated: two tills refused at once add a row each and never
-- wait for one another.
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT * FROM RDB$RELATIONS
                    WHERE RDB$RELATION_NAME = 'KASSA_LOGIN_REFUSALS')) THEN
  BEGIN
    EXECUTE STATEMENT 'CREATE TABLE KASSA_LOGIN_REFUSALS (
      NAME    VARCHAR(80) NOT NULL,
      MOMENT  TIMESTAMP NOT NULL)';
    EXECUTE STATEMENT 'CREATE INDEX KASSA_LOGIN_REFUSALS_NAME ON KASSA_LOGIN_REFUSALS (NAME)';
  END
END^

CREATE OR ALTER VIEW KASSA_STAFF AS
  SELECT KOD, FIO, LOGIN, F, STATUS_PERSON, NACENKA_ENABLED, NACENKA_NAME, NACENKA_PERCENT
    FROM PERSON^

-- The part of a stored password that is no secret: the seed the till scrambles the typed
-- password with, so that the two scrambled forms compare. Nothing for an unknown login.
CREATE OR ALTER PROCEDURE KASSA_STAFF_SEED (
  LOGIN_IN  VARCHAR(20))
RETURNS (
  SEED  VARCHAR(15) CHARACTER SET OCTETS)
AS
BEGIN
  FOR SELECT FIRST 1 SUBSTRING(CAST(P.PASSW AS VARCHAR(100) CHARACTER SET OCTETS) FROM 1 FOR 15)
        FROM PERSON P
        WHERE P.LOGIN = :LOGIN_IN AND OCTET_LENGTH(P.LOGIN) = OCTET_LENGTH(:LOGIN_IN)
        ORDER BY P.KOD
        INTO :SEED
  DO
    SUSPEND;
END^

/*
  The wait a refusal under NAME starts: counted, and 1 s, 2 s, 4 s ... up
  to 30 s from now. Returns the wait in milliseconds.
*/
CREATE OR ALTER PROCEDURE KASSA_LOGIN_REFUSED (
  NAME_IN  VARCHAR(80))
RETURNS (
  WAIT_MS  INTEGER)
AS
  DECLARE VARIABLE V_REFUSALS INTEGER;
BEGIN
  INSERT INTO KASSA_LOGIN_REFUSALS (NAME, MOMENT) VALUES (:NAME_IN, CURRENT_TIMESTAMP);
  SELECT COUNT(*) FROM KASSA_LOGIN_REFUSALS R WHERE R.NAME = :NAME_IN INTO :V_REFUSALS;
  WAIT_MS = MINVALUE(30000, BIN_SHL(1000, MINVALUE(V_REFUSALS - 1, 5)));
  SUSPEND;
END^

-- What is left of the wait the refusals under NAME started; 0 when there is none.
CREATE OR ALTER PROCEDURE KASSA_LOGIN_WAIT (
  NAME_IN  VARCHAR(80))
RETURNS (
  WAIT_MS  INTEGER)
AS
  DECLARE VARIABLE V_REFUSALS INTEGER;
  DECLARE VARIABLE V_LAST TIMESTAMP;
  DECLARE VARIABLE V_UNTIL TIMESTAMP;
BEGIN
  WAIT_MS = 0;
  SELECT COUNT(*), MAX(R.MOMENT) FROM KASSA_LOGIN_REFUSALS R WHERE R.NAME = :NAME_IN
    INTO :V_REFUSALS, :V_LAST;
  IF (V_REFUSALS > 0) THEN
  BEGIN
    V_UNTIL = DATEADD(MINVALUE(30000, BIN_SHL(1000, MINVALUE(V_REFUSALS - 1, 5))) MILLISECOND
                      TO V_LAST);
    IF (V_UNTIL > CURRENT_TIMESTAMP) THEN
      WAIT_MS = DATEDIFF(MILLISECOND FROM CURRENT_TIMESTAMP TO V_UNTIL);
  END
  SUSPEND;
END^

/*
  A login by password. PASSW_IN is the typed password scrambled with the
  login's seed (KASSA_STAFF_SEED). OUTCOME: 0 accepted, with the person's
  values; 1 no such login; 2 a damaged stored password; 3 a wrong
  password; 4 the login's wait is not over (WAIT_MS left), nothing tried.
  A refusal of a known login counts towards its wait; a success ends it.
*/
CREATE OR ALTER PROCEDURE KASSA_STAFF_LOGIN (
  LOGIN_IN  VARCHAR(20),
  PASSW_IN  VARCHAR(200) CHARACTER SET OCTETS)
RETURNS (
  OUTCOME          SMALLINT,
  WAIT_MS          INTEGER,
  KOD              BIGINT,
  LOGIN            VARCHAR(20),
  F                VARCHAR(100),
  STATUS_PERSON    SMALLINT,
  NACENKA_ENABLED  SMALLINT,
  NACENKA_NAME     VARCHAR(100),
  NACENKA_PERCENT  SMALLINT)
AS
  DECLARE VARIABLE V_PASSW VARCHAR(100) CHARACTER SET OCTETS;
BEGIN
  WAIT_MS = 0;
  SELECT FIRST 1 P.KOD, P.LOGIN, CAST(P.PASSW AS VARCHAR(100) CHARACTER SET OCTETS), P.F,
         P.STATUS_PERSON, P.NACENKA_ENABLED, P.NACENKA_NAME, P.NACENKA_PERCENT
    FROM PERSON P
    WHERE P.LOGIN = :LOGIN_IN AND OCTET_LENGTH(P.LOGIN) = OCTET_LENGTH(:LOGIN_IN)
    ORDER BY P.KOD
    INTO :KOD, :LOGIN, :V_PASSW, :F, :STATUS_PERSON, :NACENKA_ENABLED, :NACENKA_NAME,
         :NACENKA_PERCENT;
  IF (KOD IS NULL) THEN
    OUTCOME = 1;
  ELSE
  BEGIN
    SELECT W.WAIT_MS FROM KASSA_LOGIN_WAIT (:LOGIN_IN) W INTO :WAIT_MS;
    IF (WAIT_MS > 0) THEN
      OUTCOME = 4;
    ELSE IF (V_PASSW IS NULL OR OCTET_LENGTH(V_PASSW) <= 14) THEN
      OUTCOME = 2;
    ELSE IF (V_PASSW = PASSW_IN AND OCTET_LENGTH(V_PASSW) = OCTET_LENGTH(PASSW_IN)) THEN
      OUTCOME = 0;
    ELSE
      OUTCOME = 3;
    IF (OUTCOME = 0) THEN
    BEGIN
      -- Another till's success at the same moment may hold these rows: then it ends the count.
      DELETE FROM KASSA_LOGIN_REFUSALS WHERE NAME = :LOGIN_IN;
      WHEN ANY DO
      BEGIN
      END
    END
    ELSE IF (OUTCOME <> 4) THEN
      SELECT R.WAIT_MS FROM KASSA_LOGIN_REFUSED (:LOGIN_IN) R INTO :WAIT_MS;
  END
  IF (OUTCOME <> 0) THEN
  BEGIN
    KOD = NULL; LOGIN = NULL; F = NULL; STATUS_PERSON = NULL; NACENKA_ENABLED = NULL;
    NACENKA_NAME = NULL; NACENKA_PERCENT = NULL;
  END
  SUSPEND;
END^

/*
  A login by staff card. SCANCODE_IN is the card's code scrambled as the
  back office stores it. OUTCOME: 0 found, with the person's values; 1 no
  such card; 4 this computer's wait after unknown cards is not over.
*/
CREATE OR ALTER PROCEDURE KASSA_STAFF_CARD (
  SCANCODE_IN  VARCHAR(200) CHARACTER SET OCTETS)
RETURNS (
  OUTCOME          SMALLINT,
  WAIT_MS          INTEGER,
  KOD              BIGINT,
  LOGIN            VARCHAR(20),
  F                VARCHAR(100),
  STATUS_PERSON    SMALLINT,
  NACENKA_ENABLED  SMALLINT,
  NACENKA_NAME     VARCHAR(100),
  NACENKA_PERCENT  SMALLINT)
AS
  DECLARE VARIABLE V_NAME VARCHAR(80);
BEGIN
  V_NAME = 'card@' || COALESCE(RDB$GET_CONTEXT('SYSTEM', 'CLIENT_ADDRESS'), '');
  SELECT W.WAIT_MS FROM KASSA_LOGIN_WAIT (:V_NAME) W INTO :WAIT_MS;
  IF (WAIT_MS > 0) THEN
    OUTCOME = 4;
  ELSE
  BEGIN
    SELECT FIRST 1 P.KOD, P.LOGIN, P.F, P.STATUS_PERSON, P.NACENKA_ENABLED, P.NACENKA_NAME,
           P.NACENKA_PERCENT
      FROM PERSON P
      WHERE CAST(P.SCANCODE AS VARCHAR(100) CHARACTER SET OCTETS) = :SCANCODE_IN AND
            OCTET_LENGTH(P.SCANCODE) = OCTET_LENGTH(:SCANCODE_IN)
      ORDER BY P.KOD
      INTO :KOD, :LOGIN, :F, :STATUS_PERSON, :NACENKA_ENABLED, :NACENKA_NAME, :NACENKA_PERCENT;
    IF (KOD IS NULL) THEN
    BEGIN
      OUTCOME = 1;
      SELECT R.WAIT_MS FROM KASSA_LOGIN_REFUSED (:V_NAME) R INTO :WAIT_MS;
    END
    ELSE
      OUTCOME = 0;
  END
  SUSPEND;
END^

/*
  What the role writes, checked where a grant cannot narrow it; a
  connection without the role (SYSDBA, the back office) is not concerned.
  An order it inserts is a new one (STATUS 1, no number, close moment or
  markup sum; KASSA it may give, as CLOSE_ZAKAZ expects): CLOSE_ZAKAZ and
  the closing script number and close it. A line goes only into such an order. A settings row it adds or
  removes is one of those its screens switch.
*/
CREATE OR ALTER TRIGGER KASSA_TILL_ZAKAZ_BI FOR ZAKAZ
ACTIVE BEFORE INSERT POSITION 100
AS
BEGIN
  IF (CURRENT_ROLE = 'KASSA_TILL' AND
      (NEW.STATUS IS DISTINCT FROM 1 OR NEW.NUMBER_ZAKAZ IS NOT NULL OR
       NEW.DATE_CLOSE IS NOT NULL OR NEW.TIME_CLOSE IS NOT NULL OR
       NEW.SUMMA_NACENKA IS NOT NULL)) THEN
    EXCEPTION E_KASSA_ZAKAZ 'Касса добавляет только новый заказ';
END^

CREATE OR ALTER TRIGGER KASSA_TILL_ZAKAZ_STR_BI FOR ZAKAZ_STR
ACTIVE BEFORE INSERT POSITION 100
AS
BEGIN
  IF (CURRENT_ROLE = 'KASSA_TILL' AND
      NOT EXISTS (SELECT * FROM ZAKAZ Z
                    WHERE Z.KOD = NEW.KOD_ZAKAZ AND Z.STATUS = 1 AND Z.NUMBER_ZAKAZ IS NULL)) THEN
    EXCEPTION E_KASSA_ZAKAZ 'Касса добавляет строки только в новый заказ';
END^

CREATE OR ALTER TRIGGER KASSA_TILL_MY_PARAM_BID FOR MY_PARAM
ACTIVE BEFORE INSERT OR DELETE POSITION 100
AS
  DECLARE VARIABLE V_NAME VARCHAR(250);
BEGIN
  IF (CURRENT_ROLE = 'KASSA_TILL') THEN
  BEGIN
    IF (INSERTING) THEN V_NAME = NEW.NAME_PARAM; ELSE V_NAME = OLD.NAME_PARAM;
    IF (V_NAME IS NULL OR NOT (V_NAME IN ('nacenka', 'NacAllSumma', 'NacenkaOkr', 'StepOkr',
                                            'NoPrintCheckKassa') OR
                               V_NAME STARTING WITH 'NoNacSec')) THEN
      EXCEPTION E_KASSA_ZAKAZ 'Касса не меняет параметр ' || COALESCE(V_NAME, '');
  END
END^
SET TERM ; ^

-- Read at start, at login and while selling.
GRANT SELECT ON KASSA_STAFF TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE KASSA_STAFF_SEED TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE KASSA_STAFF_LOGIN TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE KASSA_STAFF_CARD TO ROLE KASSA_TILL;
GRANT SELECT ON SMENA TO ROLE KASSA_TILL;
GRANT SELECT ON MENU_STR TO ROLE KASSA_TILL;
GRANT SELECT ON SPISOK_MENU TO ROLE KASSA_TILL;
GRANT SELECT ON MENU_GROUP TO ROLE KASSA_TILL;
GRANT SELECT ON MY_VERSION TO ROLE KASSA_TILL;
GRANT SELECT ON SKIDKA_NAKOPL TO ROLE KASSA_TILL;
GRANT SELECT ON LS TO ROLE KASSA_TILL;

-- The closing: a new order with its lines, reserved for protected write while it runs; the
-- receipt and the accounts' period sums read orders back.
GRANT SELECT, INSERT ON ZAKAZ TO ROLE KASSA_TILL;
GRANT INSERT ON ZAKAZ_STR TO ROLE KASSA_TILL;
GRANT INSERT ON ACTIONS_TURN TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE KASSA_NEW_ORDER_KEY TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE MYDATETIME TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE KASSA_CLOSE_ZAKAZ TO ROLE KASSA_TILL;

-- The event log, and the settings rows the markups screen and the payment screen switch.
GRANT INSERT ON MY_LOG TO ROLE KASSA_TILL;
GRANT SELECT, INSERT, DELETE ON MY_PARAM TO ROLE KASSA_TILL;

-- What the till's procedures and CLOSE_ZAKAZ do on its behalf.
GRANT USAGE ON SEQUENCE MY_GEN TO PROCEDURE KASSA_NEW_ORDER_KEY;
GRANT SELECT ON ZAKAZ TO PROCEDURE KASSA_CLOSE_ZAKAZ;
GRANT EXECUTE ON PROCEDURE CLOSE_ZAKAZ TO PROCEDURE KASSA_CLOSE_ZAKAZ;
GRANT USAGE ON EXCEPTION E_KASSA_ZAKAZ TO PROCEDURE KASSA_CLOSE_ZAKAZ;
GRANT SELECT, UPDATE ON ZAKAZ TO PROCEDURE CLOSE_ZAKAZ;
GRANT SELECT ON ZAKAZ_STR TO PROCEDURE CLOSE_ZAKAZ;
GRANT SELECT, INSERT, UPDATE ON ZAKAZ_NUMBER TO PROCEDURE CLOSE_ZAKAZ;
GRANT USAGE ON EXCEPTION E_ZAKAZ_NOT_FOUND TO PROCEDURE CLOSE_ZAKAZ;

-- The staff checks, and the count of refusals only they keep.
GRANT SELECT ON PERSON TO VIEW KASSA_STAFF;
GRANT SELECT ON PERSON TO PROCEDURE KASSA_STAFF_SEED;
GRANT SELECT ON PERSON TO PROCEDURE KASSA_STAFF_LOGIN;
GRANT SELECT ON PERSON TO PROCEDURE KASSA_STAFF_CARD;
GRANT EXECUTE ON PROCEDURE KASSA_LOGIN_WAIT TO PROCEDURE KASSA_STAFF_LOGIN;
GRANT EXECUTE ON PROCEDURE KASSA_LOGIN_REFUSED TO PROCEDURE KASSA_STAFF_LOGIN;
GRANT EXECUTE ON PROCEDURE KASSA_LOGIN_WAIT TO PROCEDURE KASSA_STAFF_CARD;
GRANT EXECUTE ON PROCEDURE KASSA_LOGIN_REFUSED TO PROCEDURE KASSA_STAFF_CARD;
GRANT SELECT, DELETE ON KASSA_LOGIN_REFUSALS TO PROCEDURE KASSA_STAFF_LOGIN;
GRANT SELECT ON KASSA_LOGIN_REFUSALS TO PROCEDURE KASSA_LOGIN_WAIT;
GRANT SELECT, INSERT ON KASSA_LOGIN_REFUSALS TO PROCEDURE KASSA_LOGIN_REFUSED;

-- The checks of what the role writes.
GRANT SELECT ON ZAKAZ TO TRIGGER KASSA_TILL_ZAKAZ_STR_BI;
GRANT USAGE ON EXCEPTION E_KASSA_ZAKAZ TO TRIGGER KASSA_TILL_ZAKAZ_BI;
GRANT USAGE ON EXCEPTION E_KASSA_ZAKAZ TO TRIGGER KASSA_TILL_ZAKAZ_STR_BI;
GRANT USAGE ON EXCEPTION E_KASSA_ZAKAZ TO TRIGGER KASSA_TILL_MY_PARAM_BID;

-- The keys the triggers give new rows.
GRANT USAGE ON SEQUENCE GEN_MY_PARAM TO TRIGGER MY_PARAM_BI;
GRANT USAGE ON SEQUENCE GEN_MY_LOG TO TRIGGER MY_LOG_BI;
GRANT USAGE ON SEQUENCE GEN_ZAKAZ_STR TO TRIGGER ZAKAZ_STR_BI;
GRANT USAGE ON SEQUENCE GEN_ACTIONS_TURN TO TRIGGER ACTIONS_TURN_BI;

-- The user itself, filled in by kassa-util.
CREATE OR ALTER USER {USER} PASSWORD {PASSWORD};
GRANT KASSA_TILL TO USER {USER};
