// Validates the OpenAPI document at the address given as the first argument.
import SwaggerParser from '@apidevtools/swagger-parser';

const address = process.argv[2];
try {
  const response = await fetch(address);
  const document = await response.json();
  const api = await SwaggerParser.validate(document);
  console.log(`valid ${api.openapi} ${Object.keys(api.paths).length}`);
} catch (error) {
  console.log(`invalid ${error.message}`);
  process.exit(1);
}
