// The worksheet's page: its answers kept on the device and saved to a file.
import { keepAnswers } from './answers.js';

keepAnswers(document, document.querySelector('h1').textContent);
