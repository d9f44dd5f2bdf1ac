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

  Objects the till never writes stay out of its reach: it reads the staff,
  menus, settings and accounts, adds orders, their lines, log entries and
  requests to the server, and adds and removes its settings rows. Order
  numbers, close times and markup sums are written by CLOSE_ZAKAZ, and the
  surrogate keys by the tables' triggers, with rights of their own.

  The two-step closing's procedures come with the optional till-closing.sql,
  which grants them to the same role: either script may run first.
*/

SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT * FROM RDB$ROLES WHERE RDB$ROLE_NAME = 'KASSA_TILL')) THEN
    EXECUTE STATEMENT 'CREATE ROLE KASSA_TILL';
END^
SET TERM ; ^

-- Read at start, at login and while selling.
GRANT SELECT ON PERSON TO ROLE KASSA_TILL;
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
GRANT USAGE ON SEQUENCE MY_GEN TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE MYDATETIME TO ROLE KASSA_TILL;
GRANT EXECUTE ON PROCEDURE CLOSE_ZAKAZ TO ROLE KASSA_TILL;

-- The event log, and the settings rows the markups screen and the payment screen switch.
GRANT INSERT ON MY_LOG TO ROLE KASSA_TILL;
GRANT SELECT, INSERT, DELETE ON MY_PARAM TO ROLE KASSA_TILL;

-- What CLOSE_ZAKAZ does on the till's behalf.
GRANT SELECT, UPDATE ON ZAKAZ TO PROCEDURE CLOSE_ZAKAZ;
GRANT SELECT ON ZAKAZ_STR TO PROCEDURE CLOSE_ZAKAZ;
GRANT SELECT, INSERT, UPDATE ON ZAKAZ_NUMBER TO PROCEDURE CLOSE_ZAKAZ;
GRANT USAGE ON EXCEPTION E_ZAKAZ_NOT_FOUND TO PROCEDURE CLOSE_ZAKAZ;

-- The keys the triggers give new rows.
GRANT USAGE ON SEQUENCE GEN_MY_PARAM TO TRIGGER MY_PARAM_BI;
GRANT USAGE ON SEQUENCE GEN_MY_LOG TO TRIGGER MY_LOG_BI;
GRANT USAGE ON SEQUENCE GEN_ZAKAZ_STR TO TRIGGER ZAKAZ_STR_BI;
GRANT USAGE ON SEQUENCE GEN_ACTIONS_TURN TO TRIGGER ACTIONS_TURN_BI;

-- The user itself, filled in by kassa-util.
CREATE OR ALTER USER {USER} PASSWORD {PASSWORD};
GRANT KASSA_TILL TO USER {USER};
