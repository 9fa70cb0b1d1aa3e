-- Makes a mission archive of Tarvik Telemetry Decoder in a database of a PostgreSQL server, and
-- the two roles that use it. Run it once per archive, as the database's owner (or a superuser),
-- from this folder's parent or anywhere (it includes the files beside it):
--
--   createdb mission
--   psql -v ON_ERROR_STOP=1 -d mission -f sql/archive-setup.sql
--
-- and then give each station and each reader a login of its own:
--
--   CREATE ROLE gs_north LOGIN PASSWORD '...' IN ROLE tarvik_writer;  -- adds captures
--   CREATE ROLE dashboard LOGIN PASSWORD '...' IN ROLE tarvik_reader; -- reads only
--
-- The roles belong to the whole server; running this for a second archive (database) leaves
-- them as they are and grants them that archive too.

\set ON_ERROR_STOP 1
BEGIN;
\ir archive-schema.sql
\ir archive-parameters.sql

DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'tarvik_reader') THEN
    CREATE ROLE tarvik_reader NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'tarvik_writer') THEN
    CREATE ROLE tarvik_writer NOLOGIN;
  END IF;
END
$$;

-- Readers: tarvik-archive passes, series and export, the window, dashboards.
GRANT USAGE ON SCHEMA tarvik TO tarvik_reader;
GRANT SELECT ON ALL TABLES IN SCHEMA tarvik TO tarvik_reader;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tarvik TO tarvik_reader;

-- Writers: everything a reader may, and tarvik-archive add (and a live session that archives).
-- No role but the owner may change the schema, the parameters or take anything away.
GRANT tarvik_reader TO tarvik_writer;
GRANT INSERT, UPDATE ON tarvik.meta, tarvik.station, tarvik.capture, tarvik.frame TO tarvik_writer;
GRANT INSERT ON tarvik.reception TO tarvik_writer;
GRANT INSERT, UPDATE, DELETE ON tarvik.slot, tarvik.run, tarvik.run_station TO tarvik_writer;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA tarvik TO tarvik_writer;
COMMIT;
