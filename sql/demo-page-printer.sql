-- Receipts of the demo on the system's default printer instead of the registrar emulator: no
-- fiskal row, and no serial receipt printer.
DELETE FROM MY_PARAM WHERE NAME_PARAM IN ('fiskal', 'zakazcomexists');
