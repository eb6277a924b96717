// Validates docs/openapi.yaml (or the file named by the first argument) with an independent
// OpenAPI validator: the document must parse as YAML, follow the OpenAPI 3.0 schema, and every
// $ref must resolve. Exits 0 when valid, 1 with the validator's message when not, and 77 (a
// skip for CTest) when this folder's npm packages are not installed.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules', '@apidevtools', 'swagger-parser'))) {
  console.log('SKIP: the npm packages of tests/contract are not installed (scripts/setup installs them)');
  process.exit(77);
}
const { default: SwaggerParser } = await import('@apidevtools/swagger-parser');
const document = process.argv[2] ?? join(here, '..', '..', 'docs', 'openapi.yaml');
try {
  const api = await SwaggerParser.validate(document);
  const operations = Object.values(api.paths).reduce(
    (count, item) => count + Object.keys(item).filter((key) => key !== 'parameters').length, 0);
  console.log(`${document}: valid OpenAPI ${api.openapi}, ${Object.keys(api.paths).length} paths, ${operations} operations`);
} catch (error) {
  console.error(`${document}: not valid OpenAPI\n${error.message}`);
  process.exit(1);
}
