-- Receipts of the demo back on the registrar emulator: the fiskal row, no serial printer.
DELETE FROM MY_PARAM WHERE NAME_PARAM = 'zakazcomexists';
INSERT INTO MY_PARAM (NAME_PARAM)
  SELECT 'fiskal' FROM RDB$DATABASE WHERE NOT EXISTS (SELECT 1 FROM MY_PARAM WHERE NAME_PARAM = 'fiskal');
