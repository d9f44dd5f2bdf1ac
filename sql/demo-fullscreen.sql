-- Switches the demo database to the full-screen order layout: without an ff2 row the till
-- shows its 405-cell layout instead of the window layout with pictures.
DELETE FROM MY_PARAM WHERE NAME_PARAM = 'ff2';
